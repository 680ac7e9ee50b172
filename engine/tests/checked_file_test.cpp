#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "io_test_support.h"
#include "ui/io/checked_file.h"
#include "ui/io/text.h"
#include "ui/text/utf8.h"

namespace {

using Kind = ui::FileError::Kind;
using Options = ui::CheckedHandle::Options;

std::wstring w(const std::string& s) { return ui::toWide(s); }
std::string text(const ui::Bytes& b) { return std::string(b.begin(), b.end()); }

constexpr Options kFile{};
constexpr Options kFolder{.kind = ui::ExpectedKind::directory};

class CheckedHandleTest : public ::testing::Test {
protected:
    iotest::TempFolder temp;
};

TEST_F(CheckedHandleTest, OpensAFileAndAFolderAndRefusesWhatIsNotAskedFor) {
    const std::string file = temp / "plain.txt", folder = temp / "sub";
    iotest::writeAll(file, "content");
    ASSERT_TRUE(CreateDirectoryW(w(folder).c_str(), nullptr));
    const std::string linked = temp / "linked.txt", second = temp / "second-name.txt";
    iotest::writeAll(linked, "shared");
    ASSERT_TRUE(CreateHardLinkW(w(second).c_str(), w(linked).c_str(), nullptr));

    struct Case {
        const char* what;
        std::string path;
        Options options;
        bool opens;
        Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"a plain file", file, kFile, true, {}, ""},
        {"a folder", folder, kFolder, true, {}, ""},
        {"a missing file", temp / "missing.txt", kFile, false, Kind::notFound, "Cannot open file"},
        {"a missing folder", temp / "missing", kFolder, false, Kind::notFound, "Cannot open folder"},
        {"a file with a second hard link", linked, kFile, false, Kind::other, "2 names (hard links)"},
        {"the second name of that file", second, kFile, false, Kind::other, "2 names (hard links)"},
        {"a file asked for as a folder", file, kFolder, false, Kind::other, "Expected a folder"},
        {"a folder asked for as a file", folder, kFile, false, Kind::other, "Expected a file"},
        {"a file given with forward slashes and other case", temp.path() + "/PLAIN.TXT", kFile, true, {}, ""},
        {"an existing file to be created new", file, Options{.disposition = CREATE_NEW}, false, Kind::alreadyExists,
         "Cannot open file"},
        {"a truncating open", file, Options{.access = GENERIC_WRITE, .disposition = TRUNCATE_EXISTING}, false,
         Kind::other, "only OPEN_EXISTING"},
        {"a replacing open", linked, Options{.access = GENERIC_WRITE, .disposition = CREATE_ALWAYS}, false,
         Kind::other, "only OPEN_EXISTING"},
        {"delete on close of an existing file", file,
         Options{.access = GENERIC_READ | DELETE, .flags = FILE_FLAG_DELETE_ON_CLOSE}, false, Kind::other,
         "delete-on-close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = ui::CheckedHandle::open(c.path, c.options);
        if (c.opens) {
            ASSERT_TRUE(opened) << opened.error().text();
            EXPECT_NE(opened->native(), nullptr);
            EXPECT_NE(opened->identity(), ui::FileIdentity{});
            EXPECT_FALSE(opened->created());
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().kind, c.kind) << opened.error().text();
            EXPECT_NE(opened.error().message.find(c.message), std::string::npos) << opened.error().text();
        }
    }
    // The refused opens touched nothing.
    EXPECT_EQ(iotest::readAll(file), "content");
    EXPECT_EQ(iotest::readAll(linked), "shared");
    EXPECT_EQ(iotest::readAll(second), "shared");

    // One file under two paths has one identity; another file has its own.
    auto a = ui::CheckedHandle::open(file, kFile);
    auto b = ui::CheckedHandle::open(temp.path() + "\\.\\plain.txt", kFile);
    auto c = ui::CheckedHandle::open(folder, kFolder);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->identity(), b->identity());
    EXPECT_NE(a->identity(), c->identity());
    EXPECT_EQ(text(a->readAll().value()), "content");
    EXPECT_EQ(a->length().value(), 7);
}

// Callers act on which check refused through `check`, never through the
// message.
TEST_F(CheckedHandleTest, NamesTheCheckThatRefused) {
    using Check = ui::FileError::Check;
    const std::string file = temp / "plain.txt", folder = temp / "sub";
    iotest::writeAll(file, "content");
    ASSERT_TRUE(CreateDirectoryW(w(folder).c_str(), nullptr));
    const Options newFolder{.kind = ui::ExpectedKind::directory, .disposition = CREATE_NEW};
    struct Case {
        const char* what;
        std::string path;
        Options options;
        Kind kind;
        Check check;
    };
    const Case cases[] = {
        {"a file asked for as a folder", file, kFolder, Kind::other, Check::notAFolder},
        {"a folder asked for as a file", folder, kFile, Kind::other, Check::notAFile},
        {"a folder asked for as a file to write", folder, Options{.access = GENERIC_WRITE}, Kind::other,
         Check::notAFile},
        {"a new folder where one exists", folder, newFolder, Kind::alreadyExists, Check::folderNotCreated},
        {"a new folder in a missing one", temp / "missing\\new", newFolder, Kind::notFound,
         Check::folderNotCreated},
        {"a missing file", temp / "missing.txt", kFile, Kind::notFound, Check::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto opened = ui::CheckedHandle::open(c.path, c.options);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, c.kind) << opened.error().text();
        EXPECT_EQ(opened.error().check, c.check) << opened.error().text();
    }
}

TEST_F(CheckedHandleTest, CreatesWritesRenamesAndDeletesThroughTheHandle) {
    const std::string name = temp / "new.bin", moved = temp / "moved.bin";
    {
        auto created = ui::CheckedHandle::open(
            name, Options{.access = GENERIC_READ | GENERIC_WRITE | DELETE, .share = 0, .disposition = CREATE_NEW});
        ASSERT_TRUE(created) << created.error().text();
        EXPECT_TRUE(created->created());
        ASSERT_TRUE(created->write(ui::bytesOf("first")));
        ASSERT_TRUE(created->write(ui::bytesOf(" second")));
        ASSERT_TRUE(created->flush());
        EXPECT_EQ(created->length().value(), 12);
        EXPECT_EQ(text(created->readAll().value()), "first second");
        ASSERT_TRUE(created->rename(moved, false)) << created->rename(moved, false).error().text();
        EXPECT_EQ(created->path(), moved);
        EXPECT_FALSE(kavro_test::exists(name));
        ASSERT_TRUE(created->setAttributes(FILE_ATTRIBUTE_READONLY));
        EXPECT_EQ(created->attributes().value() & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(created->setAttributes(0));
        EXPECT_EQ(created->attributes().value() & FILE_ATTRIBUTE_READONLY, 0u);
    }
    EXPECT_EQ(iotest::readAll(moved), "first second");

    // Renaming over an existing name needs the caller to say so.
    iotest::writeAll(name, "in the way");
    auto again = ui::CheckedHandle::open(moved, Options{.access = GENERIC_READ | DELETE});
    ASSERT_TRUE(again);
    auto refused = again->rename(name, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::alreadyExists) << refused.error().text();
    ASSERT_TRUE(again->rename(name, true));
    ASSERT_TRUE(again->markForDeletion());
    again->close();
    EXPECT_FALSE(kavro_test::exists(name));
    EXPECT_FALSE(kavro_test::exists(moved));

    // A folder is created with CREATE_NEW, and only once.
    const std::string folder = temp / "made";
    auto made = ui::CheckedHandle::open(folder, Options{.kind = ui::ExpectedKind::directory, .disposition = CREATE_NEW});
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_TRUE(made->created());
    EXPECT_EQ(ui::pathInfoSync(folder).kind, ui::PathKind::directory);
    auto twice = ui::CheckedHandle::open(folder, Options{.kind = ui::ExpectedKind::directory, .disposition = CREATE_NEW});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind, Kind::alreadyExists);
    auto adopted = ui::CheckedHandle::open(folder, Options{.kind = ui::ExpectedKind::directory, .disposition = OPEN_ALWAYS});
    ASSERT_TRUE(adopted);
    EXPECT_FALSE(adopted->created());
    EXPECT_EQ(adopted->identity(), made->identity());
}

TEST_F(CheckedHandleTest, ALinkIsNotFollowed) {
    const std::string target = temp / "target.txt", link = temp / "link.txt";
    iotest::writeAll(target, "target");
    // Wine 8 answers CreateSymbolicLinkW with success but creates nothing,
    // and has no junctions; on Windows this needs developer mode or the
    // symbolic-link privilege.
    if (!CreateSymbolicLinkW(w(link).c_str(), w(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !ui::pathInfoSync(link).reparsePoint)
        GTEST_SKIP() << "no symbolic link can be made here";
    auto opened = ui::CheckedHandle::open(link, kFile);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, Kind::reparsePoint) << opened.error().text();
}

TEST_F(CheckedHandleTest, APathThatLeadsElsewhereIsRefused) {
    // Under Wine, every folder of drive C: can also be reached through drive
    // Z:, the Unix root. A handle opened through Z: has a final path on C:,
    // just as a handle opened through a junction has the junction's target.
    using UnixName = char* (*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) GTEST_SKIP() << "not Wine: no second route to the same folder can be made without privileges";
    const std::string file = temp / "reached.txt";
    iotest::writeAll(file, "x");
    char* unix = unixName(w(file).c_str());
    ASSERT_NE(unix, nullptr);
    std::string viaZ = std::string("Z:") + unix;
    HeapFree(GetProcessHeap(), 0, unix);
    for (char& ch : viaZ)
        if (ch == '/') ch = '\\';
    if (GetFileAttributesW(w(viaZ).c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "drive Z: is not mapped here";

    auto opened = ui::CheckedHandle::open(viaZ, kFile);
    ASSERT_FALSE(opened) << "opened " << viaZ;
    EXPECT_EQ(opened.error().kind, Kind::reparsePoint) << opened.error().text();
    EXPECT_NE(opened.error().message.find("leads to"), std::string::npos) << opened.error().text();

    // A file created through the other route is removed again.
    const std::string createdViaZ = viaZ.substr(0, viaZ.size() - std::string("reached.txt").size()) + "made.txt";
    auto created = ui::CheckedHandle::open(createdViaZ, Options{.access = GENERIC_WRITE | DELETE, .disposition = CREATE_NEW});
    ASSERT_FALSE(created);
    EXPECT_FALSE(kavro_test::exists(temp / "made.txt"));
}

TEST(SameFinalPath, ComparesFullPathsWithoutCasePrefixOrTrailingSeparator) {
    struct Case {
        const char* asked;
        const char* final;
        bool same;
    };
    const Case cases[] = {
        {"C:\\KavroProxy\\nssm.exe", "\\\\?\\C:\\KavroProxy\\nssm.exe", true},
        {"C:\\kavroproxy\\NSSM.EXE", "\\\\?\\C:\\KavroProxy\\nssm.exe", true},
        {"C:\\KavroProxy\\", "\\\\?\\C:\\KavroProxy", true},
        {"C:/KavroProxy/logs", "\\\\?\\C:\\KavroProxy\\logs", true},
        {"C:\\", "\\\\?\\C:\\", true},
        {"\\\\server\\share\\f", "\\\\?\\UNC\\server\\share\\f", true},
        {"C:\\KavroProxy\\nssm.exe", "\\\\?\\D:\\KavroProxy\\nssm.exe", false},
        {"C:\\KavroProxy\\nssm.exe", "\\\\?\\C:\\Users\\u\\nssm.exe", false},
        {"C:\\KavroProxy\\nssm", "\\\\?\\C:\\KavroProxy\\nssm.exe", false},
        {"C:\\KavroProxy\\nssm.exe", "\\\\?\\C:\\KavroProxy\\nssm", false},
        {"C:\\server\\share\\f", "\\\\?\\UNC\\server\\share\\f", false},
        {"C:\\a", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::sameFinalPath(c.asked, c.final), c.same) << c.asked << " vs " << c.final;
}

}  // namespace

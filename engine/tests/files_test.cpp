#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "io_test_support.h"
#include "ui/io/files.h"
#include "ui/text/utf8.h"

namespace {

using iotest::finish;
using Kind = ui::FileError::Kind;

// Turns text into bytes one for one, so that it can be written and compared with what a read
// returns.
ui::Bytes bytesOf(const std::string& s) { return ui::Bytes(s.begin(), s.end()); }

class FilesTest : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so file names can repeat between tests.
    iotest::TempFolder temp;
};

TEST_F(FilesTest, WriteReadLengthCopyAndDeleteAFile) {
    const std::string a = temp / "a.bin", b = temp / "b.bin";
    std::string content(3 << 20, '\0');  // several copy chunks
    // The low byte of i * 7 runs through all 256 values before it repeats, since 7 is odd. Zero
    // bytes and line endings are therefore included, and any text conversion on the way would
    // show.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);

    EXPECT_FALSE(finish(ui::fileExists(a)));
    ASSERT_TRUE(finish(ui::writeFile(a, bytesOf(content))).has_value());
    EXPECT_TRUE(finish(ui::fileExists(a)));
    EXPECT_EQ(finish(ui::fileLength(a)).value(), static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(finish(ui::readFile(a)).value(), bytesOf(content));

    ASSERT_TRUE(finish(ui::copyFile(a, b)).has_value());
    EXPECT_EQ(iotest::readAll(b), content);
    // Writing again replaces the content, also with something shorter.
    ASSERT_TRUE(finish(ui::writeFile(b, bytesOf("short"))).has_value());
    // Nothing of the three megabytes copied here before may remain after the five new bytes.
    EXPECT_EQ(iotest::readAll(b), "short");

    ASSERT_TRUE(finish(ui::deleteFile(a)).has_value());
    EXPECT_FALSE(finish(ui::fileExists(a)));
    EXPECT_EQ(finish(ui::pathInfo(temp.path())).kind, ui::PathKind::directory);
    EXPECT_FALSE(finish(ui::fileExists(temp.path()))) << "a folder is not a file";
}

TEST_F(FilesTest, FailuresAreTypedAndCarryMessagePathAndOsError) {
    const std::string missing = temp / "missing.txt";
    auto length = finish(ui::fileLength(missing));
    ASSERT_FALSE(length);
    EXPECT_EQ(length.error().kind, Kind::notFound);
    EXPECT_EQ(length.error().path, missing);
    // Has to be an ASSERT, since the lines below read through osError.
    ASSERT_TRUE(length.error().osError);
    // Code 2 is the Windows error for a file that was not found.
    EXPECT_EQ(length.error().osError->code, 2u);
    // The system's own wording is taken from the error itself, because it depends on the language
    // of Windows.
    EXPECT_EQ(length.error().text(), "FileSystemError: Cannot retrieve length of file, path = '" + missing +
                                         "' (OS Error: " + length.error().osError->message + ", code = 2)");

    EXPECT_EQ(finish(ui::deleteFile(missing)).error().kind, Kind::notFound);
    EXPECT_EQ(finish(ui::readFile(missing)).error().kind, Kind::notFound);
    EXPECT_EQ(finish(ui::copyFile(missing, temp / "x")).error().kind, Kind::notFound);
    EXPECT_FALSE(finish(ui::fileExists(temp / "x"))) << "a failed copy leaves nothing behind";
    // A write does not create missing parent folders; it fails with the same kind as a missing
    // file.
    EXPECT_EQ(finish(ui::writeFile(temp / "no\\such\\folder\\f", bytesOf("x"))).error().kind, Kind::notFound);

    // A file held open without delete sharing cannot be deleted meanwhile.
    const std::string held = temp / "held.txt";
    iotest::writeAll(held, "content");
    // Shares reading only, so as long as this handle is open, both deleting and writing are
    // refused with a sharing violation.
    HANDLE h = CreateFileW(ui::toWide(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto deleted = finish(ui::deleteFile(held));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().kind, Kind::sharingViolation);
    EXPECT_EQ(finish(ui::writeFile(held, bytesOf("new"))).error().kind, Kind::sharingViolation);
    CloseHandle(h);
    // The refused write must not have emptied the file before it failed.
    EXPECT_EQ(iotest::readAll(held), "content");
    // The same delete succeeds once the handle is closed, so the open handle was the reason for
    // the refusal.
    EXPECT_TRUE(finish(ui::deleteFile(held)).has_value());
}

TEST_F(FilesTest, CreateDirectoryMakesParentsAndAcceptsAnExistingFolder) {
    const std::string deep = temp / "one\\two\\three";
    ASSERT_TRUE(finish(ui::createDirectory(deep)).has_value());
    EXPECT_EQ(ui::pathInfoSync(deep).kind, ui::PathKind::directory);
    // A trailing backslash names the same folder, and an existing folder counts as success.
    EXPECT_TRUE(finish(ui::createDirectory(deep + "\\")).has_value());
    EXPECT_TRUE(finish(ui::createDirectory(temp / "one")).has_value());

    // A plain file now stands where a parent folder would be needed, so the creation has to fail.
    iotest::writeAll(temp / "file", "x");
    auto clash = finish(ui::createDirectory(temp / "file\\sub"));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().message, "Creation failed");
}

TEST_F(FilesTest, ReadableFileFollowsAFileThatAnotherWriterAppendsRenamesAndDeletes) {
    const std::string path = temp / "growing.log";
    // The writer shares reading, writing and deleting. Windows allows the rename and delete below
    // only if every open handle shares deletion, so this one must not be what blocks them.
    HANDLE writer = CreateFileW(ui::toWide(path).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, 0,
                                nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    auto append = [&](const std::string& s) {
        DWORD written = 0;
        WriteFile(writer, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
    };
    append("first\n");
    auto file = finish(ui::ReadableFile::open(path));
    ASSERT_TRUE(file);
    append("second\n");
    // The length comes from the open file, so it sees the writer's bytes.
    EXPECT_EQ(finish(ui::fileLength(path)).value(), 13);
    // "first" and "second" with their line feeds take 6 + 7 = 13 bytes.
    EXPECT_EQ(file->length().value(), 13) << "asked of the handle opened before the append";
    // Position 6 is just behind the first line, so the read returns the second line alone,
    // although 100 bytes were asked for.
    ASSERT_TRUE(file->setPosition(6));
    EXPECT_EQ(finish(file->read(100)).value(), bytesOf("second\n"));
    // The end of the file is a success with no bytes, not an error.
    EXPECT_TRUE(finish(file->read(100)).value().empty()) << "end of file";
    // Into a buffer of the caller's: a full one, then what is left.
    append("third\n");
    ASSERT_TRUE(file->setPosition(0));
    // The file now has 13 + 6 = 19 bytes, so a buffer of 8 is filled twice and then gets the
    // remaining 3.
    std::vector<std::uint8_t> buffer(8, 0xAA);
    EXPECT_EQ(file->readSync(buffer).value(), 8u);
    EXPECT_EQ(buffer, bytesOf("first\nse"));
    EXPECT_EQ(file->readSync(buffer).value(), 8u);
    EXPECT_EQ(file->readSync(buffer).value(), 3u) << "the end of the file";
    // Only the first three bytes belong to the last read, so only they are compared.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 3), bytesOf("rd\n"));

    // Our reader must not stop the writer from renaming or deleting.
    EXPECT_TRUE(MoveFileW(ui::toWide(path).c_str(), ui::toWide(temp / "renamed.log").c_str()));
    EXPECT_TRUE(DeleteFileW(ui::toWide(temp / "renamed.log").c_str()));
    CloseHandle(writer);
    // After closing, each operation has to report an error, the synchronous ones included.
    file->close();
    EXPECT_FALSE(file->isOpen());
    EXPECT_FALSE(finish(file->read(1)));
    EXPECT_FALSE(file->length());
    EXPECT_FALSE(file->readSync(buffer));
}

TEST_F(FilesTest, WritesAndDeletesNeverFollowASymbolicLink) {
    const std::string target = temp / "target.txt", link = temp / "link.txt";
    iotest::writeAll(target, "precious");
    // Wine 8 answers CreateSymbolicLinkW with success but creates nothing,
    // and has no junctions; on Windows this needs developer mode or the
    // symbolic-link privilege.
    if (!CreateSymbolicLinkW(ui::toWide(link).c_str(), ui::toWide(target).c_str(), 0) ||
        !ui::pathInfoSync(link).reparsePoint)
        GTEST_SKIP() << "symbolic links cannot be created here";

    // The write is refused because of the link itself, and the copy below likewise when the link
    // is its destination. The target keeping its text shows that neither went through.
    auto written = finish(ui::writeFile(link, bytesOf("overwritten")));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::reparsePoint);
    EXPECT_EQ(finish(ui::copyFile(target, link)).error().kind, Kind::reparsePoint);
    EXPECT_EQ(iotest::readAll(target), "precious");

    // Deleting the link removes the link, never the file it points to.
    ASSERT_TRUE(finish(ui::deleteFile(link)).has_value());
    EXPECT_EQ(ui::pathInfoSync(link).kind, ui::PathKind::missing);
    EXPECT_EQ(iotest::readAll(target), "precious");

    // A dangling link must not be used to create the file it names.
    const std::string elsewhere = temp / "planted.txt";
    // The link's name is free again after the delete above. This time the file it points to does
    // not exist.
    ASSERT_TRUE(CreateSymbolicLinkW(ui::toWide(link).c_str(), ui::toWide(elsewhere).c_str(), 0));
    EXPECT_FALSE(finish(ui::writeFile(link, bytesOf("x"))));
    // Looks at the target by its own path, because a file created through the link would appear
    // there.
    EXPECT_EQ(ui::pathInfoSync(elsewhere).kind, ui::PathKind::missing);
}

}  // namespace

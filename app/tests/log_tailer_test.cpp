#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "features/installer/data/log_tailer.h"
#include "install_test_support.h"

namespace kavro {
namespace {

using namespace installtest;
using Lines = std::vector<std::string>;

template <class T>
T finish(ui::Task<T> task) {
    EXPECT_TRUE(ui::EventLoop::instance().runUntil([&] { return task.done(); }, std::chrono::seconds(20)));
    return task.result();
}

// A tailer on a log file in a temporary folder, with the lines it delivered.
// Every pump delivers, after its last complete line, the empty text that
// follows the final LF; the run's line sink drops it like any blank line.
struct TailerFixture : ::testing::Test {
    TempFolder temp;
    std::string log = temp / "logs\\install.log";
    LogTailer tailer{log};
    Lines lines;

    LogTailer::LineCallback sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
    void pump() {
        auto result = finish(tailer.pump(sink()));
        EXPECT_TRUE(result) << result.error().text();
    }
    void flush() { tailer.flush(sink()); }
    void append(const std::string& bytes) { appendFileBytes(log, bytes); }
    void checkPendingHasNoLf() {
        for (auto b : tailer.pending()) ASSERT_NE(b, '\n');
    }
};

TEST_F(TailerFixture, MissingLogIsNoErrorAndIsReadFromItsFirstByteOnceItAppears) {
    pump();
    flush();
    EXPECT_TRUE(lines.empty());
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    append("[INFO] first\n");
    pump();
    EXPECT_EQ(lines, (Lines{"[INFO] first", ""}));
}

TEST_F(TailerFixture, AFolderInTheLogsPlaceIsNoLogAndALockedLogFailsOnlyWhenItHasNewBytes) {
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(w(log).c_str(), nullptr));
    pump();
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(RemoveDirectoryW(w(log).c_str()));
    append("first\n");
    pump();
    EXPECT_EQ(lines, (Lines{"first", ""}));

    // Held with no sharing: the log cannot be opened, which matters only
    // once it holds bytes that were not read.
    const auto lock = [&] {
        return CreateFileW(w(log).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    HANDLE exclusive = lock();
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    auto quiet = finish(tailer.pump(sink()));
    EXPECT_TRUE(quiet) << quiet.error().text();
    CloseHandle(exclusive);
    append("second\n");
    exclusive = lock();
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    auto locked = finish(tailer.pump(sink()));
    ASSERT_FALSE(locked);
    EXPECT_TRUE(locked.error().text().starts_with("FileSystemError: Cannot open file")) << locked.error().text();
    CloseHandle(exclusive);
    pump();
    EXPECT_EQ(lines, (Lines{"first", "", "second", ""}));
}

TEST_F(TailerFixture, LineWrittenInPiecesIsDeliveredOnceWholeByThePumpThatReadsItsLf) {
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    append("[INFO] Regis");
    pump();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(tailer.pending().size(), 12u);
    append("tering serv");
    pump();
    EXPECT_TRUE(lines.empty());
    append("ice\n[OK] next");
    pump();
    EXPECT_EQ(lines, (Lines{"[INFO] Registering service", ""}));
    checkPendingHasNoLf();
    flush();
    EXPECT_EQ(lines.back(), "[OK] next") << "the last line without LF comes from flush only";
    EXPECT_TRUE(tailer.pending().empty());
    flush();
    EXPECT_EQ(lines.size(), 3u) << "a second flush has nothing to deliver";
}

TEST_F(TailerFixture, DecodesBytesExactly) {
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    // UTF-8 byte-order mark, CR LF ends, two LFs in a row, an invalid byte,
    // a BOM in the middle, and a multi-byte character cut by a pump.
    append("\xEF\xBB\xBF[INFO] start\r\n\n[FAIL] bad \xFF byte\nmid\xEF\xBB\xBF" "dle\n\xE2\x80");
    pump();
    append("\x94 dash\n");
    pump();
    EXPECT_EQ(lines, (Lines{"[INFO] start\r", "", "[FAIL] bad \ufffd byte", "middle", "", "— dash", ""}));
    EXPECT_EQ(LogTailer::_stripBom("\ufeffa\ufeffb\ufeff"), "ab");
}

TEST_F(TailerFixture, TruncatedLogIsReadAgainFromItsStartAndAReplacementAsLongContinuesAtTheOffset) {
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    append("first line of the old log\n");
    pump();
    lines.clear();
    writeFileBytes(log, "new\n");  // shorter than what was read
    pump();
    EXPECT_EQ(lines, (Lines{"new", ""}));
    EXPECT_EQ(tailer.offset(), 4);

    lines.clear();
    writeFileBytes(log, "0123replaced\n");  // at least as long: reading goes on at byte 4
    pump();
    EXPECT_EQ(lines, (Lines{"replaced", ""}));
}

TEST_F(TailerFixture, ResetDeletesTheOldLogOrSkipsWhatAHolderKeepsOpen) {
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    append("old run\n");
    auto reset = finish(tailer.reset());
    ASSERT_TRUE(reset);
    EXPECT_FALSE(exists(log));

    append("old run, held open\n");
    HANDLE holder = CreateFileW(w(log).c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    LogTailer fresh(log);
    reset = finish(fresh.reset());
    ASSERT_TRUE(reset);
    EXPECT_TRUE(exists(log));
    EXPECT_EQ(fresh.offset(), 19);
    append("[INFO] this run\n");
    auto pumped = finish(fresh.pump(sink()));
    ASSERT_TRUE(pumped);
    EXPECT_EQ(lines, (Lines{"[INFO] this run", ""}));
    CloseHandle(holder);
}

TEST_F(TailerFixture, AnotherFileUnderTheLogsNameIsReadFromItsStart) {
    // A rotated or re-created log is a new file even when it is at least as
    // long as what was read: its first bytes are lines too.
    struct Case {
        const char* name;
        void (*replace)(const std::string& log, const std::string& spare);
    };
    const Case cases[] = {
        {"renamed over the old one",
         [](const std::string& log, const std::string& spare) {
             writeFileBytes(spare, "[INFO] rotated first\n[OK] rotated second\n");
             ASSERT_TRUE(MoveFileExW(w(spare).c_str(), w(log).c_str(), MOVEFILE_REPLACE_EXISTING));
         }},
        {"moved aside and written anew",
         [](const std::string& log, const std::string& spare) {
             DeleteFileW(w(spare).c_str());
             ASSERT_TRUE(MoveFileW(w(log).c_str(), w(spare).c_str()));
             writeFileBytes(log, "[INFO] rotated first\n[OK] rotated second\n");
         }},
    };
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(w(log).c_str());
        LogTailer fresh(log);
        append("old: twelve\n");
        lines.clear();
        ASSERT_TRUE(finish(fresh.pump(sink())));
        c.replace(log, temp / "spare.log");
        lines.clear();
        ASSERT_TRUE(finish(fresh.pump(sink())));
        EXPECT_EQ(lines, (Lines{"[INFO] rotated first", "[OK] rotated second", ""}));
    }
}

TEST_F(TailerFixture, AHardLinkedLogIsRefusedAndNeitherReadNorDeleted) {
    // Wine makes hard links (not symbolic ones): a second name for a file
    // the user may not read must not make Setup show or delete it.
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    TempFolder elsewhere;
    const std::string victim = elsewhere / "secret.txt";
    writeFileBytes(victim, "administrator-only line\n");
    append("[INFO] first\n");
    pump();
    ASSERT_TRUE(DeleteFileW(w(log).c_str()));
    ASSERT_TRUE(CreateHardLinkW(w(log).c_str(), w(victim).c_str(), nullptr));
    const std::string refusal = log + " has more than one name (a hard link); Setup does not read or delete such a "
                                      "file. Remove it and try again.";
    for (int round = 0; round < 2; ++round) {
        auto refused = finish(tailer.pump(sink()));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ui::FileError::Kind::reparsePoint);
        EXPECT_EQ(refused.error().message, refusal);
    }
    flush();
    EXPECT_EQ(lines, (Lines{"[INFO] first", ""}));
    ASSERT_TRUE(tailer.refusal());
    EXPECT_EQ(*tailer.refusal(), refusal);

    LogTailer fresh(log);
    auto reset = finish(fresh.reset());
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().message, refusal);
    EXPECT_TRUE(exists(log)) << "the reset deletes nothing it refused";
    EXPECT_EQ(readFileBytes(victim), "administrator-only line\n");
}

TEST_F(TailerFixture, ASymbolicLinkPlantedAfterTheFirstReadIsNotFollowed) {
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    TempFolder elsewhere;
    const std::string victim = elsewhere / "secret.txt";
    writeFileBytes(victim, "administrator-only line\n");
    append("[INFO] first\n");
    pump();
    ASSERT_TRUE(DeleteFileW(w(log).c_str()));
    if (!CreateSymbolicLinkW(w(log).c_str(), w(victim).c_str(), 0) ||
        !(GetFileAttributesW(w(log).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
        GetFileAttributesW(w(log).c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "symbolic links cannot be created here (Wine 8 reports success and makes none)";
    auto refused = finish(tailer.pump(sink()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, log + " is a junction or symbolic link; Setup does not follow links in the "
                                             "install folder. Remove the link and try again.");
    EXPECT_EQ(lines, (Lines{"[INFO] first", ""}));
    DeleteFileW(w(log).c_str());
}

TEST_F(TailerFixture, ALogOfManyMegabytesArrivesWholeFromOnePumpWithTheLoopRunningBetweenItsReads) {
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    // Three-byte characters all along, so that reads end inside characters
    // as well as inside lines, and runs of a lone lead byte that decode to
    // U+FFFD each.
    Lines expected;
    std::string written = "\xEF\xBB\xBF";
    for (int i = 0; written.size() < 3'000'000; ++i) {
        const std::string line = "[INFO] " + std::to_string(i) + " \u20AC\u20AC\u20AC \u00FC" + std::string(i % 50, '\xE2');
        written += line + "\r\n";
        std::string shown = line.substr(0, line.size() - i % 50);
        for (int k = 0; k < i % 50; ++k) shown += "\uFFFD";
        expected.push_back(shown + "\r");
    }
    append(written);

    std::size_t deliveredWhenTheLoopRan = 0;
    bool posted = false;
    auto result = finish(tailer.pump([&](std::string_view line) {
        if (!posted) {
            posted = true;
            ui::EventLoop::instance().post([&] { deliveredWhenTheLoopRan = lines.size(); });
        }
        if (!line.empty()) lines.emplace_back(line);
    }));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(tailer.offset(), static_cast<std::int64_t>(written.size()));
    EXPECT_TRUE(tailer.pending().empty());
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
    EXPECT_GT(deliveredWhenTheLoopRan, 0u);
    EXPECT_LT(deliveredWhenTheLoopRan, lines.size()) << "the whole log was delivered without a turn of the loop";
}

TEST_F(TailerFixture, GeneratedWritesInAnyPiecesArriveByteExactly) {
    CreateDirectoryW(w(temp / "logs").c_str(), nullptr);
    std::mt19937 rng(300);
    const std::vector<std::string> pieces = {"a", "[OK] ", "\n", "\r\n", "\xC3\xBC", "\xE2\x80\x94", "\xEF\xBB\xBF",
                                             "\xFF", "\n\n", " "};
    std::string written, rebuilt;
    auto pumpAndCollect = [&] {
        lines.clear();
        pump();
        if (lines.empty()) return;
        // A pump that found a LF ends with the empty part after it.
        ASSERT_EQ(lines.back(), "");
        lines.pop_back();
        for (const auto& line : lines) rebuilt += line + "\n";
    };
    for (int round = 0; round < 60; ++round) {
        std::string chunk;
        for (std::size_t n = rng() % 8; n > 0; --n) chunk += pieces[rng() % pieces.size()];
        // Cut anywhere, also inside a multi-byte character.
        const std::size_t cut = chunk.empty() ? 0 : rng() % chunk.size();
        append(chunk.substr(0, cut));
        pumpAndCollect();
        append(chunk.substr(cut));
        pumpAndCollect();
        written += chunk;
        checkPendingHasNoLf();
        ASSERT_EQ(tailer.offset(), static_cast<std::int64_t>(written.size())) << "every byte read once";
    }
    lines.clear();
    flush();
    ASSERT_LE(lines.size(), 1u);
    if (!lines.empty()) rebuilt += lines[0];
    // Bytes in = bytes out: the delivered lines with their LFs are the whole
    // file, decoded and without byte-order marks.
    EXPECT_EQ(rebuilt, LogTailer::_stripBom(ui::decodeUtf8Lenient(written)));
}

}  // namespace
}  // namespace kavro

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "io_test_support.h"
#include "ui/async/stream.h"
#include "ui/io/process.h"
#include "ui/io/text.h"
#include "ui/text/utf8.h"

using namespace std::chrono_literals;

namespace {

using iotest::finish;
using Lines = std::vector<std::string>;

// The stream is taken by reference, so the caller keeps it and can ask for a further line later.
// It must outlive the task.
ui::Task<std::optional<std::string>> nextLine(ui::Stream<std::string>& stream) { co_return co_await stream.next(); }

// Taking the stream by value lets the coroutine own it, so a temporary from stdoutLines() can be
// passed in. The loop stops at the first empty optional, the end of the stream; an empty line
// still holds a value and is kept.
ui::Task<Lines> collect(ui::Stream<std::string> stream) {
    Lines lines;
    while (auto line = co_await stream.next()) lines.push_back(std::move(*line));
    co_return lines;
}

// The raw text has all three line endings. \n, \r\n and a lone \r each end one line, so no empty
// line appears between "b" and "c", and "last" is delivered although nothing terminates it. Each
// stream is compared by itself; the order between the two is not checked.
TEST(Process, DeliversStdoutAndStderrLinesAndTheExitCode) {
    auto process = ui::Process::start(iotest::standIn(),
                                      {"--run", "out first", "err-raw e1\\re2\\r\\n", "out-raw a\\nb\\r\\nc\\rlast",
                                       "err tail", "exit 7"});
    ASSERT_TRUE(process) << process.error().text();
    auto out = collect(process->stdoutLines());
    auto err = collect(process->stderrLines());
    EXPECT_EQ(finish(process->exitCode()), 7);
    EXPECT_EQ(finish(out), (Lines{"first", "a", "b", "c", "last"}));
    EXPECT_EQ(finish(err), (Lines{"e1", "e2", "tail"}));
}

TEST(Process, ArgumentsArriveExactlyAsGiven) {
    // Windows passes a single command line string, so quoting must survive the child's parsing.
    // "ends \" needs quotes for its space, and its backslash must then not escape the closing
    // quote; "ends\" has no space.
    const Lines args = {"--run", "echo-args", "", "two words", "say \"hi\"", "ends\\", "ends \\", "-AuthKey",
                        "  padded  ", "it's"};
    auto process = ui::Process::start(iotest::standIn(), args);
    ASSERT_TRUE(process);
    auto out = collect(process->stdoutLines());
    EXPECT_EQ(finish(process->exitCode()), 0);
    // The whole list is expected back, "--run" included, with the empty argument as an empty line.
    EXPECT_EQ(finish(out), args);
}

TEST(Process, StandardOutputIsDecodedInTheActiveCodePage) {
    auto process = ui::Process::start(iotest::standIn(), {"--run", "out-raw caf\\xe9\\n"});
    ASSERT_TRUE(process);
    auto out = collect(process->stdoutLines());
    // The expected text is decoded here instead of written out, because the character for byte
    // 0xE9 depends on the machine's code page.
    const std::uint8_t bytes[] = {'c', 'a', 'f', 0xE9};
    EXPECT_EQ(finish(out), Lines{ui::decodeActiveCodePage(bytes)});
    finish(process->exitCode());
}

// Windows keeps exit codes as unsigned 32-bit numbers; -1 is stored as 0xFFFFFFFF and must read
// back as -1.
TEST(Process, ExitCodesAreSigned32BitValues) {
    auto process = ui::Process::start(iotest::standIn(), {"--run", "exit -1"});
    ASSERT_TRUE(process);
    EXPECT_EQ(finish(process->exitCode()), -1);
    auto declined = ui::Process::start(iotest::standIn(), {"--run", "exit 1223"});
    EXPECT_EQ(finish(declined->exitCode()), 1223);
}

TEST(Process, MissingProgramAndRelativePathAreStartErrors) {
    const std::string missing = ui::executableFolder() + "\\doubles\\no-such-program.exe";
    auto process = ui::Process::start(missing, {});
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error().kind, ui::ProcessError::Kind::notFound);
    EXPECT_EQ(process.error().program, missing);
    // Only the presence of a system code is checked, not its value.
    EXPECT_TRUE(process.error().osErrorCode);

    // A bare name would be looked up in the current folder; it is refused.
    auto relative = ui::Process::start("stand_in.exe", {});
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().kind, ui::ProcessError::Kind::startFailed);
}

TEST(Process, KillEndsASilentChildWithANonZeroCodeAndItsStreamsEnd) {
    auto process = ui::Process::start(iotest::standIn(), {"--run", "out started", "hang"});
    ASSERT_TRUE(process);
    auto out = process->stdoutLines();
    // Waiting for this line proves that the child is running before it is killed.
    auto first = finish(nextLine(out));
    ASSERT_EQ(first, std::optional<std::string>("started"));
    EXPECT_TRUE(process->kill());
    EXPECT_EQ(finish(process->exitCode()), 1);
    // The reader gets an end of stream after the kill instead of waiting for more.
    EXPECT_EQ(finish(nextLine(out)), std::nullopt);
}

TEST(Process, StandardInputIsAPipeThatEndsWhenClosed) {
    auto process = ui::Process::start(iotest::standIn(), {"--run", "read-stdin"});
    ASSERT_TRUE(process);
    auto out = collect(process->stdoutLines());
    // This comes before the wait for the exit code, since a child reading to the end of its input
    // could not finish while the pipe stays open.
    process->closeStdin();
    EXPECT_EQ(finish(process->exitCode()), 0);
    EXPECT_EQ(finish(out), Lines{"stdin:0"});
}

// The pid that a "spawn-holder" child reported on `out`, or 0.
DWORD holderOf(ui::Stream<std::string>& out) {
    auto line = finish(nextLine(out));
    if (!line || !line->starts_with("holder:")) {
        ADD_FAILURE() << (line ? *line : "<end>");
        return 0;
    }
    return static_cast<DWORD>(std::stoul(line->substr(7)));
}

bool ends(HANDLE process) { return WaitForSingleObject(process, 10000) == WAIT_OBJECT_0; }

TEST(Process, AnOwnJobEndsTheChildAndWhatItStartedWithTheProcessOrItsKill) {
    struct Case {
        const char* name;
        bool destroy;  // destroy the Process; killTree() otherwise
    };
    for (const Case c : {Case{"destroyed", true}, Case{"killTree", false}}) {
        SCOPED_TRACE(c.name);
        auto process = ui::Process::start(iotest::standIn(), {"--run", "spawn-holder 120", "hang"},
                                          ui::ProcessOptions{.ownJob = true});
        ASSERT_TRUE(process) << process.error().text();
        auto out = process->stdoutLines();
        const DWORD holderPid = holderOf(out);
        HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, process->pid());
        HANDLE holder = OpenProcess(SYNCHRONIZE, FALSE, holderPid);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(holder, nullptr);
        if (c.destroy) {
            ui::Process last = std::move(*process);
        } else {
            EXPECT_TRUE(process->killTree());
            EXPECT_EQ(finish(process->exitCode()), 1);
            // Both writers are gone, so the pipe ends by itself.
            EXPECT_EQ(finish(nextLine(out)), std::nullopt);
        }
        EXPECT_TRUE(ends(child));
        EXPECT_TRUE(ends(holder)) << "the grandchild ended with the job";
        CloseHandle(child);
        CloseHandle(holder);
    }
}

TEST(Process, WithoutAJobAKilledChildLeavesWhatItStartedAndStopReadingEndsTheStreams) {
    auto process = ui::Process::start(iotest::standIn(), {"--run", "spawn-holder 120", "hang"});
    ASSERT_TRUE(process);
    auto out = process->stdoutLines();
    auto err = collect(process->stderrLines());
    HANDLE holder = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, holderOf(out));
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(process->kill());
    EXPECT_EQ(finish(process->exitCode()), 1);
    // The holder keeps both pipes open: the streams do not end by themselves.
    auto next = nextLine(out);
    ui::EventLoop::instance().runUntil([&] { return next.done(); }, 1000ms);
    EXPECT_FALSE(next.done());
    EXPECT_EQ(WaitForSingleObject(holder, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the holder lives on";
    process->stopReading();
    EXPECT_EQ(finish(next), std::nullopt);
    EXPECT_EQ(finish(err), Lines{});
    TerminateProcess(holder, 0);
    CloseHandle(holder);
}

// The loop holds a pointer to the fixture's clock, so TearDown must take it out before the fixture
// is destroyed.
class RunProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ui::EventLoop::instance().setClock(&clock); }
    void TearDown() override { ui::EventLoop::instance().setClock(nullptr); }
    ui::ManualClock clock;
};

TEST_F(RunProcessTest, RunsToTheEndWithOutputDiscarded) {
    auto code = finish(ui::runProcess(iotest::standIn(), {"--run", "out lots", "err of output", "exit 3"}, 15s));
    EXPECT_EQ(code, 3);
    auto missing = finish(ui::runProcess(ui::executableFolder() + "\\nothing.exe", {}, 15s));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ui::ProcessError::Kind::notFound);
}

TEST_F(RunProcessTest, TimeLimitRunsOnTheLoopClockAndLeavesTheChildRunning) {
    // The process id keeps test programs running at the same time from sharing events.
    const std::string tag = std::to_string(GetCurrentProcessId());
    // Both events are auto-reset and start unset, so the later wait on `alive` succeeds only after
    // a signal.
    HANDLE release = CreateEventW(nullptr, FALSE, FALSE, ui::toWide("kavro-io-release-" + tag).c_str());
    HANDLE alive = CreateEventW(nullptr, FALSE, FALSE, ui::toWide("kavro-io-alive-" + tag).c_str());
    auto run = ui::runProcess(iotest::standIn(),
                              {"--run", "wait kavro-io-release-" + tag, "signal kavro-io-alive-" + tag}, 45s);
    // Real time passes, loop time does not: the limit has not run out.
    ui::EventLoop::instance().runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(run.done());
    clock.advance(44s);
    EXPECT_FALSE(run.done());
    // 44 s + 1 s is exactly 45 s: the limit runs out on reaching its value, not after it.
    clock.advance(1s);
    ASSERT_TRUE(run.done());
    auto result = run.result();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ui::ProcessError::Kind::timedOut);

    // The child was not killed: released, it goes on and answers.
    SetEvent(release);
    // This wait uses real time, 20 s at most, and returns as soon as the child signals.
    EXPECT_EQ(WaitForSingleObject(alive, 20000), WAIT_OBJECT_0);
    CloseHandle(release);
    CloseHandle(alive);
}

TEST(ExecutablePath, IsTheFullPathOfThisProgramAndSystemProgramsLiveUnderTheSystemFolder) {
    const std::string self = ui::executablePath();
    EXPECT_TRUE(self.ends_with("\\engine_tests.exe")) << self;
    EXPECT_EQ(self.substr(1, 2), ":\\");
    EXPECT_EQ(ui::executableFolder() + "\\engine_tests.exe", self);

    const std::string system = ui::systemDirectory();
    wchar_t expected[MAX_PATH];
    // The returned length leaves out the terminating null, so it fits the view below as it is.
    UINT n = GetSystemDirectoryW(expected, MAX_PATH);
    EXPECT_EQ(system, ui::fromWide(std::wstring_view(expected, n)));
    EXPECT_EQ(ui::systemProgramPath(ui::SystemProgram::net), system + "\\net.exe");
    EXPECT_EQ(ui::systemProgramPath(ui::SystemProgram::taskkill), system + "\\taskkill.exe");
    EXPECT_EQ(ui::systemProgramPath(ui::SystemProgram::powershell),
              system + "\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace

#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/async/clock.h"
#include "ui/async/stream.h"
#include "ui/async/task.h"
#include "ui/export.h"

namespace ui {

// Why a program could not be run to its end.
struct ProcessError {
    enum class Kind {
        notFound,      // the program file (or a folder on its path) does not exist
        accessDenied,
        startFailed,   // the system refused the start for another reason
        timedOut,      // runProcess: the time limit ran out; the child runs on
    };

    Kind kind = Kind::startFailed;
    std::string program;
    std::string message;
    std::optional<std::uint32_t> osErrorCode;
    std::string osErrorText;

    // "ProcessError: <message>, program = '<program>'[ (OS Error: <text>, code = <n>)]"
    UI_API std::string text() const;
};

// What happens to a child's standard output and error.
enum class ProcessOutput {
    lines,    // delivered as streams of text lines
    discard,  // read and thrown away, so that the child never blocks on a full pipe
};

// How a child is started.
struct ProcessOptions {
    ProcessOutput output = ProcessOutput::lines;
    // The child is put into a job object of its own before it runs a single
    // instruction, and so is every process it starts (none may break away).
    // Only the Process holds the job, and the job ends all of them when it is
    // closed: when the last Process for the child is destroyed, and when this
    // process ends in any way, killed or crashed included.
    bool ownJob = false;
};

// A child process started without a shell, with the caller's working folder
// and environment, its three standard streams connected to pipes, and no
// console window of its own.
//
// Standard output and error are read by engine threads as they arrive: the
// bytes are decoded in the active ANSI code page, cut into lines at LF, CR or
// CR LF (a last line without terminator counts), and delivered on the UI
// thread. Each line stream ends when its pipe ends, that is when the child
// and every process that inherited the pipe have closed it.
//
// Move-only. Destroying a Process neither waits for nor ends the child,
// unless it was started with ProcessOptions::ownJob: then it ends the child
// and everything the child started.
class UI_API Process {
public:
    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();

    // `program` must be a full path: nothing is looked up in the current
    // folder or the search path (use systemProgramPath for Windows programs).
    static std::expected<Process, ProcessError> start(const std::string& program,
                                                      const std::vector<std::string>& arguments,
                                                      ProcessOutput output = ProcessOutput::lines);
    static std::expected<Process, ProcessError> start(const std::string& program,
                                                      const std::vector<std::string>& arguments,
                                                      const ProcessOptions& options);

    // The line streams; each may be taken once. With ProcessOutput::discard
    // they are closed and empty.
    Stream<std::string> stdoutLines();
    Stream<std::string> stderrLines();

    // Completes with the exit code once the child has ended. Windows exit
    // codes are 32-bit; they are given as signed values (exit(-1) gives -1).
    Task<std::int64_t> exitCode();

    // Completes with the exit code, or with nothing when `limit` passes on
    // the event loop's clock first; the child is left running then.
    Task<std::optional<std::int64_t>> exitCodeWithin(Duration limit);

    // Closes the child's standard input, so that a read of it ends.
    void closeStdin();

    // Forced termination of this process only (not of processes it started);
    // its exit code becomes 1. False when the system refused, which includes
    // a child that has already ended.
    bool kill();

    // Forced termination of the child and of every process it started, with
    // exit code 1, when it was started with ProcessOptions::ownJob; kill()
    // otherwise. False when the system refused.
    bool killTree();

    // Stops reading standard output and error: both line streams end now,
    // with what was delivered so far, even while another process that
    // inherited the pipes keeps them open. Lines read after this are dropped.
    void stopReading();

    std::uint32_t pid() const;

    struct Impl;

private:
    explicit Process(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> _impl;
};

// Runs a program to its end with no input and its output discarded, and
// gives its exit code. With a `timeLimit`, a child that has not ended when
// the limit passes (on the event loop's clock) is left running and the
// result is ProcessError::Kind::timedOut.
UI_API Task<std::expected<std::int64_t, ProcessError>> runProcess(std::string program,
                                                                   std::vector<std::string> arguments,
                                                                   std::optional<Duration> timeLimit = std::nullopt);

// Ends the own process at once with `code`, after flushing the C streams.
[[noreturn]] UI_API void exitProcess(int code);

// How an application ends its process (a "Cancel" or "Finish" button): by
// exitProcess, unless an exit handler is installed, which then receives the
// code and the call returns. Tests install one to see the code without ending
// the test program.
UI_API void requestExit(int code);
// Installs the handler requestExit calls instead of ending the process (an
// empty one restores ending it); returns the handler it replaces. UI thread.
UI_API std::function<void(int)> setExitHandler(std::function<void(int)> handler);

// The full path of the running executable, and the folder that holds it.
UI_API std::string executablePath();
UI_API std::string executableFolder();

// Windows programs that the engine's users start. They are always run by
// their full path under the system folder: the default search order looks in
// the program's own folder and the current folder first, so a setup program
// started from Downloads would otherwise run a planted powershell.exe.
enum class SystemProgram { net, powershell, taskkill };

// GetSystemDirectoryW, e.g. "C:\Windows\System32".
UI_API std::string systemDirectory();
UI_API std::string systemProgramPath(SystemProgram program);

}  // namespace ui

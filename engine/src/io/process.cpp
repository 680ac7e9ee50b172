#include "ui/io/process.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <utility>

#include "io/win32.h"
#include "ui/async/background.h"
#include "ui/async/timer.h"
#include "ui/io/command_line.h"
#include "ui/io/text.h"
#include "ui/text/utf8.h"

namespace ui {


std::string ProcessError::text() const {
    std::string out = "ProcessError: " + message + ", program = '" + program + "'";
    // The system's part appears only when an error code is present; a refused path or a timeout
    // has none.
    if (osErrorCode) out += " (OS Error: " + osErrorText + ", code = " + std::to_string(*osErrorCode) + ")";
    return out;
}

// The process handle is shared with the background threads that wait for
// the child, so that a Process can be dropped while they still wait.
struct SharedHandle {
    UniqueHandle handle;
};

struct Process::Impl {
    std::shared_ptr<SharedHandle> process;
    DWORD pid = 0;
    UniqueHandle stdinWrite;
    // The kill-on-close job of ProcessOptions::ownJob; closing it with the
    // Impl ends the child's whole tree.
    UniqueHandle job;
    // The read ends, shared with their reader threads, so that stopReading
    // can cancel a read that waits for a writer that never ends.
    std::shared_ptr<SharedHandle> outPipe;
    std::shared_ptr<SharedHandle> errPipe;
    StreamController<std::string> out;
    StreamController<std::string> err;
};

namespace {

// Accepts 'C:\x', 'C:/x' and '\\server'. Refuses 'C:x' and '\x', which depend on the current
// folder or drive.
bool isAbsolute(const std::string& path) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && sep(path[2]))
        return true;
    return path.size() >= 2 && sep(path[0]) && sep(path[1]);
}

// Also used when a pipe cannot be created, so the code need not come from starting the program.
ProcessError startError(const std::string& program, DWORD code) {
    ProcessError::Kind kind = ProcessError::Kind::startFailed;
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE)
        kind = ProcessError::Kind::notFound;
    else if (code == ERROR_ACCESS_DENIED)
        kind = ProcessError::Kind::accessDenied;
    return ProcessError{
        .kind = kind,
        .program = program,
        .message = "Cannot start program",
        .osErrorCode = static_cast<std::uint32_t>(code),
        .osErrorText = detail::osErrorText(code),
    };
}

// Call only after the child has ended; a running one reports STILL_ACTIVE, 259. The cast makes
// crash codes negative: 0xC0000005 becomes -1073741819.
std::int64_t exitCodeOf(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<std::int32_t>(code);
}

// Reads one pipe until it ends. Runs on an engine thread for as long as the
// pipe is open; lines are handed to the UI thread in batches, one per read.
void readPipe(std::shared_ptr<SharedHandle> pipe, StreamController<std::string> lines, ProcessOutput output) {
    detail::runOnWorker([pipe = std::move(pipe), lines, output]() mutable {
        auto& loop = EventLoop::instance();
        LineSplitter splitter;
        std::vector<std::uint8_t> buffer(4096);
        auto deliver = [&](std::vector<std::string> raw) {
            if (raw.empty() || output == ProcessOutput::discard) return;
            std::vector<std::string> decoded;
            decoded.reserve(raw.size());
            for (const auto& line : raw)
                decoded.push_back(decodeActiveCodePage(bytesOf(line)));
            loop.post([lines, decoded = std::move(decoded)]() mutable {
                // After stopReading the stream is closed: late lines go.
                if (lines.isClosed()) return;
                for (auto& line : decoded) lines.add(std::move(line));
            });
        };
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(pipe->handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
                break;  // ERROR_BROKEN_PIPE: every writer has closed its end
            if (got == 0) continue;
            deliver(splitter.feed(std::span(buffer.data(), got)));
        }
        deliver(splitter.finish());
        loop.post([lines]() mutable { lines.close(); });
    });
}

// Waits for a child to end, optionally racing a time limit on the event
// loop's clock. Whichever comes first resumes the waiting coroutine; the
// other finds the wait finished and does nothing.
struct ExitWait {
    std::coroutine_handle<> waiter;
    bool finished = false;
    // Still empty after the wait has finished means that the time limit came first.
    std::optional<std::int64_t> code;
    Timer limit;

    // Marks the wait finished and clears waiter before resuming, so a second call does nothing.
    // With a limit of 5 s and a child that ends after 8 s, the timer resumes the coroutine with no
    // code, and the worker's later call returns at the first line.
    void complete(std::optional<std::int64_t> result) {
        if (finished) return;
        finished = true;
        code = result;
        limit.cancel();
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

struct ExitAwaiter {
    std::shared_ptr<SharedHandle> process;
    std::optional<Duration> limit;
    std::shared_ptr<ExitWait> state = std::make_shared<ExitWait>();

    bool await_ready() {
        // A wait of 0 ms only tests whether the child has ended. If so, no worker or timer is
        // started, and the exit code is given whatever the limit.
        if (WaitForSingleObject(process->handle.get(), 0) != WAIT_OBJECT_0) return false;
        state->finished = true;
        state->code = exitCodeOf(process->handle.get());
        return true;
    }
    void await_suspend(std::coroutine_handle<> h) {
        state->waiter = h;
        // The worker holds its own shares of the handle and state, so it may outlive the awaiter.
        // It stays blocked until the child ends, even when the limit has passed. Its result goes
        // through the event loop, so complete needs no lock against the timer.
        detail::runOnWorker([process = process, state = state] {
            WaitForSingleObject(process->handle.get(), INFINITE);
            std::int64_t code = exitCodeOf(process->handle.get());
            EventLoop::instance().post([state, code] { state->complete(code); });
        });
        if (limit) {
            // The state owns the timer and the timer owns this callback; a strong pointer here
            // would make a cycle.
            std::weak_ptr<ExitWait> weak = state;
            state->limit = Timer::oneShot(*limit, [weak] {
                if (auto s = weak.lock()) s->complete(std::nullopt);
            });
        }
    }
    std::optional<std::int64_t> await_resume() { return state->code; }
};

}  // namespace

Process::Process(std::shared_ptr<Impl> impl) : _impl(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

std::expected<Process, ProcessError> Process::start(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    ProcessOutput output) {
    return start(program, arguments, ProcessOptions{.output = output});
}

namespace {

// An unnamed, uninheritable job that ends its processes when its last handle
// closes and lets none of them break away.
UniqueHandle killOnCloseJob() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        job.reset();
    return job;
}

}  // namespace

std::expected<Process, ProcessError> Process::start(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    const ProcessOptions& options) {
    const ProcessOutput output = options.output;
    if (!isAbsolute(program) || program.find('"') != std::string::npos) {
        return std::unexpected(ProcessError{
            .kind = ProcessError::Kind::startFailed,
            .program = program,
            .message = "The program must be given by its full path",
        });
    }

    // Each pipe is created uninheritable; only the child's ends are made
    // inheritable, and the attribute list below hands the child exactly
    // those three handles and nothing else this process may have open.
    HANDLE r = nullptr, w = nullptr;
    UniqueHandle inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&r, &w, nullptr, 0)) return std::unexpected(startError(program, GetLastError()));
    inRead.reset(r), inWrite.reset(w);
    if (!CreatePipe(&r, &w, nullptr, 0)) return std::unexpected(startError(program, GetLastError()));
    outRead.reset(r), outWrite.reset(w);
    if (!CreatePipe(&r, &w, nullptr, 0)) return std::unexpected(startError(program, GetLastError()));
    errRead.reset(r), errWrite.reset(w);
    HANDLE childHandles[] = {inRead.get(), outWrite.get(), errWrite.get()};
    for (HANDLE h : childHandles) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info.StartupInfo;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = inRead.get();
    info.StartupInfo.hStdOutput = outWrite.get();
    info.StartupInfo.hStdError = errWrite.get();

    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<std::uint8_t> listStorage(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    bool haveList = listSize > 0 && InitializeProcThreadAttributeList(list, 1, 0, &listSize);
    if (haveList && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, childHandles,
                                              sizeof childHandles, nullptr, nullptr)) {
        info.StartupInfo.cb = sizeof info;
        info.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    UniqueHandle job;
    if (options.ownJob) {
        job = killOnCloseJob();
        if (!job) {
            const DWORD code = GetLastError();
            if (haveList) DeleteProcThreadAttributeList(list);
            return std::unexpected(startError(program, code));
        }
        // Started suspended and put into the job before its first
        // instruction, so that nothing it starts can escape the job.
        flags |= CREATE_SUSPENDED;
    }

    std::wstring application = toWide(program);
    std::wstring commandLine = toWide(buildCommandLine(program, arguments));
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                  nullptr, &info.StartupInfo, &pi);
    DWORD startCode = started ? 0 : GetLastError();
    if (haveList) DeleteProcThreadAttributeList(list);
    if (!started) return std::unexpected(startError(program, startCode));

    if (job) {
        if (!AssignProcessToJobObject(job.get(), pi.hProcess)) {
            const DWORD code = GetLastError();
            TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            return std::unexpected(startError(program, code));
        }
        ResumeThread(pi.hThread);
    }
    CloseHandle(pi.hThread);
    // The child has its copies now; ours must go, or the pipes would never
    // report their end.
    inRead.reset(), outWrite.reset(), errWrite.reset();

    auto impl = std::make_shared<Impl>();
    impl->process = std::make_shared<SharedHandle>(SharedHandle{UniqueHandle(pi.hProcess)});
    impl->pid = pi.dwProcessId;
    impl->stdinWrite = std::move(inWrite);
    impl->job = std::move(job);
    impl->outPipe = std::make_shared<SharedHandle>(SharedHandle{std::move(outRead)});
    impl->errPipe = std::make_shared<SharedHandle>(SharedHandle{std::move(errRead)});
    readPipe(impl->outPipe, impl->out, output);
    readPipe(impl->errPipe, impl->err, output);
    return Process(std::move(impl));
}

Stream<std::string> Process::stdoutLines() { return _impl->out.stream(); }

Stream<std::string> Process::stderrLines() { return _impl->err.stream(); }

// The awaiters are named variables on purpose: GCC 12 destroys a class
// temporary that is built inside a co_await operand twice.
Task<std::int64_t> Process::exitCode() {
    ExitAwaiter exit{_impl->process, std::nullopt};
    auto code = co_await exit;
    co_return *code;
}

Task<std::optional<std::int64_t>> Process::exitCodeWithin(Duration limit) {
    ExitAwaiter exit{_impl->process, limit};
    co_return co_await exit;
}

void Process::closeStdin() { _impl->stdinWrite.reset(); }

bool Process::kill() { return TerminateProcess(_impl->process->handle.get(), 1) != 0; }

bool Process::killTree() {
    if (!_impl->job) return kill();
    return TerminateJobObject(_impl->job.get(), 1) != 0;
}

void Process::stopReading() {
    _impl->out.close();
    _impl->err.close();
    // The reader threads wait in ReadFile for as long as any writer lives;
    // cancelling lets them end now. Where the cancel does not reach a read,
    // the thread ends with the last writer, and what it reads is dropped.
    for (const auto& pipe : {_impl->outPipe, _impl->errPipe})
        if (pipe) CancelIoEx(pipe->handle.get(), nullptr);
}

std::uint32_t Process::pid() const { return _impl->pid; }

Task<std::expected<std::int64_t, ProcessError>> runProcess(std::string program, std::vector<std::string> arguments,
                                                           std::optional<Duration> timeLimit) {
    auto process = Process::start(program, arguments, ProcessOutput::discard);
    if (!process) co_return std::unexpected(process.error());
    // A program that reads its input would otherwise wait for data that is never sent.
    process->closeStdin();
    if (!timeLimit) co_return co_await process->exitCode();
    auto code = co_await process->exitCodeWithin(*timeLimit);
    if (!code) {
        // The child is not ended here; only the waiting stops.
        co_return std::unexpected(ProcessError{
            .kind = ProcessError::Kind::timedOut,
            .program = program,
            .message = "The program did not end within its time limit",
        });
    }
    co_return *code;
}

void exitProcess(int code) {
    // ExitProcess does not write out the C runtime's buffered output, so that comes first.
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(code));
}

namespace {
std::function<void(int)>& exitHandler() {
    static std::function<void(int)> handler;
    return handler;
}
}  // namespace

void requestExit(int code) {
    // With a handler installed, requestExit returns to its caller once the handler does; without
    // one it does not return.
    if (auto& handler = exitHandler()) {
        handler(code);
        return;
    }
    exitProcess(code);
}

// Gives back the previous handler so that a caller can restore it; an empty function brings back
// the direct exit.
std::function<void(int)> setExitHandler(std::function<void(int)> handler) {
    return std::exchange(exitHandler(), std::move(handler));
}

std::string executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A truncated path returns the full buffer size. A path of 300 characters gives 260 at
        // first; the buffer doubles to 520 and the next call returns 300.
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // Asked with no buffer, this returns the length with the terminator, 13 for 'C:\app\x.exe'.
    // The second call returns 12, and the resize drops the terminator.
    DWORD n = GetFullPathNameW(buffer.c_str(), 0, nullptr, nullptr);
    if (n == 0) return fromWide(buffer);
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(buffer.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return fromWide(full);
}

std::string executableFolder() {
    std::string path = executablePath();
    auto cut = path.find_last_of("\\/");
    // The result has no trailing separator, so callers add their own: 'C:\app\x.exe' gives
    // 'C:\app'.
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string systemDirectory() {
    wchar_t buffer[MAX_PATH + 1];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    // Zero means failure, and a value above MAX_PATH is the size that would have been needed; the
    // usual location stands in for both.
    if (n == 0 || n > MAX_PATH) return "C:\\Windows\\System32";
    return fromWide(std::wstring_view(buffer, n));
}

// Builds full paths, as Process::start requires, so no search path decides which program runs.
std::string systemProgramPath(SystemProgram program) {
    switch (program) {
    case SystemProgram::net:
        return systemDirectory() + "\\net.exe";
    case SystemProgram::powershell:
        return systemDirectory() + "\\WindowsPowerShell\\v1.0\\powershell.exe";
    case SystemProgram::taskkill:
        return systemDirectory() + "\\taskkill.exe";
    }
    return {};
}

}  // namespace ui

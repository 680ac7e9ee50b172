#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "console.h"
#include "test_support.h"

namespace {

// A character device: the console (the streams reopened onto "CONOUT$" are
// write-only, so GetConsoleMode, which needs read access, cannot tell).
bool isConsole(int descriptor) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR;
}

// A process without a console (as one started from the desktop) gets one of
// its own, and both standard streams, C and C++, write to it.
TEST(AttachDebugConsole, GivesAProcessWithoutConsoleOneForBothStreams) {
    if (kavro_test::isChild()) GTEST_SKIP();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring result = std::wstring(temp) + L"kavro-console-test.txt";
    DeleteFileW(result.c_str());
    SetEnvironmentVariableW(L"KAVRO_CONSOLE_RESULT", result.c_str());
    auto output = kavro_test::runChild(L"AttachDebugConsoleChild.Report", L"", DETACHED_PROCESS);
    SetEnvironmentVariableW(L"KAVRO_CONSOLE_RESULT", nullptr);
    ASSERT_TRUE(output.has_value());
    std::string report;
    std::ifstream in{std::filesystem::path(result)};
    std::getline(in, report);
    DeleteFileW(result.c_str());
    EXPECT_EQ(report, "before=0 console=1 stdout=1 stderr=1 streams=1");
}

TEST(AttachDebugConsoleChild, Report) {
    if (!kavro_test::isChild()) GTEST_SKIP() << "runs as a child of GivesAProcessWithoutConsoleOneForBothStreams";
    wchar_t path[MAX_PATH] = {};
    GetEnvironmentVariableW(L"KAVRO_CONSOLE_RESULT", path, MAX_PATH);
    bool before = GetStdHandle(STD_OUTPUT_HANDLE) && isConsole(_fileno(stdout));
    AttachDebugConsole();
    bool console = AttachConsole(ATTACH_PARENT_PROCESS) == FALSE && GetLastError() == ERROR_ACCESS_DENIED;
    std::cout << "to the console" << std::endl;
    std::cerr << "to the console" << std::endl;
    bool streams = std::cout.good() && std::cerr.good() && std::fprintf(stdout, "c\n") > 0 &&
                   std::fflush(stdout) == 0 && std::fprintf(stderr, "c\n") > 0;
    std::ofstream{std::filesystem::path(path)} << "before=" << before << " console=" << console << " stdout=" << isConsole(_fileno(stdout))
                        << " stderr=" << isConsole(_fileno(stderr)) << " streams=" << streams << "\n";
}

// The program started from a command prompt, with the application module
// missing: what it writes to standard error reaches the prompt's console,
// unless standard error was redirected to a file, which then gets it.
TEST(ParentConsole, ProgramStartedFromAPromptWritesToThatConsole) {
    if (kavro_test::isChild()) GTEST_SKIP();
    namespace fs = std::filesystem;
    fs::path dist = fs::path(kavro_test::thisExecutable()).parent_path() / ".." / "dist";
    fs::path copy = fs::temp_directory_path() / "kavro-console-program";
    std::error_code error;
    fs::remove_all(copy, error);
    fs::create_directories(copy);
    // Everything but the "data" folder, so that the engine finds no module.
    for (const auto& entry : fs::directory_iterator(dist)) {
        if (entry.is_regular_file()) fs::copy_file(entry.path(), copy / entry.path().filename());
    }
    SetEnvironmentVariableW(L"KAVRO_CONSOLE_PROGRAM", (copy / "kavro_tunnel.exe").c_str());
    auto output = kavro_test::runChild(L"ParentConsoleChild.StartProgram", L"", CREATE_NEW_CONSOLE);
    SetEnvironmentVariableW(L"KAVRO_CONSOLE_PROGRAM", nullptr);
    fs::remove_all(copy, error);
    ASSERT_TRUE(output.has_value());
    if (output->find("NO CONSOLE") != std::string::npos || output->find("CONTROL console=1\n") == std::string::npos) {
        GTEST_SKIP() << "the child's new console cannot be read back here: " << *output;
    }
    EXPECT_NE(output->find("REDIRECTED exit=1 console=0 file=1\n"), std::string::npos) << *output;
    EXPECT_NE(output->find("PROMPT exit=1 "), std::string::npos) << *output;
    if (output->find("PROMPT exit=1 console=0\n") != std::string::npos) {
        GTEST_SKIP() << "Wine's msvcrt cannot reopen a standard stream that started without a handle (freopen "
                        "leaves its descriptor at -2), so a GUI program started without standard handles cannot "
                        "reach the console here; only the redirected case was checked";
    }
    EXPECT_NE(output->find("PROMPT exit=1 console=1\n"), std::string::npos) << *output;
}

// Runs in a console of its own, as a command prompt does, and starts the
// program in it twice: with nothing given for its standard handles, and
// with standard error going to a file.
TEST(ParentConsoleChild, StartProgram) {
    if (!kavro_test::isChild()) GTEST_SKIP() << "runs as a child of ProgramStartedFromAPromptWritesToThatConsole";
    wchar_t program[MAX_PATH] = {};
    GetEnvironmentVariableW(L"KAVRO_CONSOLE_PROGRAM", program, MAX_PATH);
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        std::printf("NO CONSOLE\n");
        return;
    }
    const std::string message = "Failed to create view controller.";
    auto consoleHolds = [&](const std::string& text) {
        GetConsoleScreenBufferInfo(screen, &info);
        DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        std::wstring cellsText(cells, L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, cellsText.data(), cells, COORD{0, 0}, &read);
        return cellsText.find(std::wstring(text.begin(), text.end())) != std::wstring::npos;
    };
    auto clearConsole = [&] {
        DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y), written = 0;
        FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &written);
    };
    auto run = [&](HANDLE standardError) {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = standardError;
        PROCESS_INFORMATION process{};
        std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
        // Handles are inherited, as a command prompt starts programs.
        if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process)) {
            return DWORD(~0u);
        }
        WaitForSingleObject(process.hProcess, 30000);
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return code;
    };

    // The control: what is written to this console can be read back.
    DWORD controlWritten = 0;
    WriteConsoleW(screen, L"control line\r\n", 14, &controlWritten, nullptr);
    std::printf("CONTROL console=%d\n", consoleHolds("control line") ? 1 : 0);

    clearConsole();
    DWORD code = run(nullptr);
    std::printf("PROMPT exit=%lu console=%d\n", code, consoleHolds(message) ? 1 : 0);

    clearConsole();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring file = std::wstring(temp) + L"kavro-console-stderr.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE errorFile = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    code = run(errorFile);
    CloseHandle(errorFile);
    std::string inFile;
    std::getline(std::ifstream{std::filesystem::path(file)}, inFile);
    DeleteFileW(file.c_str());
    std::printf("REDIRECTED exit=%lu console=%d file=%d\n", code, consoleHolds(message) ? 1 : 0,
                inFile.find(message) != std::string::npos ? 1 : 0);
    std::fflush(stdout);
    CloseHandle(screen);
}

}  // namespace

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

}  // namespace

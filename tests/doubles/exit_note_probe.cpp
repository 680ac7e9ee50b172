// A test program for tools/wine_run_test.sh, with the test programs' own
// main: its one test passes unless KAVRO_PROBE says "fail", and
// KAVRO_PROBE "hang-in-test" or "hang-at-exit" stops it for good inside the
// test or after main has returned (it says "hanging" first), so that the
// runner's handling of a process killed before and after it noted its exit
// code can be seen.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void hang() {
    std::printf("hanging\n");
    std::fflush(stdout);
    Sleep(INFINITE);
}

TEST(Probe, EndsAsTold) {
    const char* value = std::getenv("KAVRO_PROBE");
    std::string mode = value ? value : "";
    if (mode.find("hang-in-test") != std::string::npos) hang();
    if (mode.find("hang-at-exit") != std::string::npos) std::atexit(hang);
    EXPECT_EQ(mode.find("fail"), std::string::npos) << "told to fail";
}

}  // namespace

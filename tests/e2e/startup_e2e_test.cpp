#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "e2e_environment.h"
#include "e2e_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// Starts the program, waits until start-up has prepared its window, checks
// it, and closes it the way a user does. Closed on the welcome page, before
// anything was installed, the program ends with 1, as "Cancel" does.
void expectPreparedAndClosable(e2e::Program& program, unsigned dpi) {
    ASSERT_TRUE(program.started());
    auto [window, prepared] = program.waitUntilPrepared(dpi);
    ASSERT_NE(window, nullptr) << "no window";
    EXPECT_TRUE(prepared) << e2e::preparedDifferences(window, dpi);
    e2e::closeWithAltF4(window);
    EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(1));
}

TEST(StartUp, PreparesTheWindowAndClosingItBeforeInstallingExitsWithOne) {
    auto& standIns = e2e::standIns();
    standIns.clear();
    SetCursorPos(300, 300);
    e2e::Program program({});
    expectPreparedAndClosable(program, 96);

    // Started with administrator rights: only the test, no hand-over.
    auto starts = standIns.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], (std::vector<std::string>{"net", "session"}));
}

TEST(StartUp, StartedMinimisedOrMaximisedEndsPrepared) {
    for (WORD show : {WORD(SW_SHOWMINIMIZED), WORD(SW_SHOWMAXIMIZED), WORD(SW_SHOWMINNOACTIVE)}) {
        SCOPED_TRACE(show);
        e2e::Program program({.showCommand = show});
        expectPreparedAndClosable(program, 96);
    }
}

TEST(StartUp, ScaledToTheDisplayDpi) {
    kavro_test::ScopedRegistryValue logPixels{kDesktopKey, L"LogPixels"};
    for (DWORD dpi : {120u, 144u}) {
        SCOPED_TRACE(dpi);
        logPixels.setDword(dpi);
        e2e::Program program({});
        expectPreparedAndClosable(program, dpi);
    }
}

TEST(StartUp, WithoutTheApplicationModuleExitsWithOneAndShowsNothing) {
    e2e::DistCopy copy(e2e::tempFolder() / "kavro-e2e-no-module");
    fs::remove(copy.folder() / "data" / "app.dll");
    e2e::Program program({.executable = copy.executable(), .captureStderr = true});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(1));
    EXPECT_FALSE(program.everVisible());
    EXPECT_NE(program.stderrText().find("Failed to create view controller."), std::string::npos);
}

}  // namespace

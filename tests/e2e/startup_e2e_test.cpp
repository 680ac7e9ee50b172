#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// What the program's window looked like while start-up ran, polled as
// often as the system lets us from before it first became visible.
struct Watched {
    HWND window = nullptr;
    bool prepared = false;
    std::vector<RECT> visibleRects;  // each change while visible
    std::wstring firstVisibleTitle;
    bool minimised = false;
    bool maximised = false;
};

Watched watchStartUp(e2e::Program& program, unsigned dpi) {
    Watched watched;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<std::chrono::steady_clock::time_point> preparedAt;
    while (std::chrono::steady_clock::now() < deadline) {
        HWND window = program.window();
        if (window) {
            watched.window = window;
            watched.minimised |= IsIconic(window) != FALSE;
            watched.maximised |= IsZoomed(window) != FALSE;
        }
        if (window && IsWindowVisible(window) && !IsIconic(window)) {
            RECT r{};
            GetWindowRect(window, &r);
            if (watched.visibleRects.empty()) {
                wchar_t title[64] = {};
                GetWindowTextW(window, title, 64);
                watched.firstVisibleTitle = title;
            }
            if (watched.visibleRects.empty() || !EqualRect(&watched.visibleRects.back(), &r))
                watched.visibleRects.push_back(r);
            if (!preparedAt && e2e::preparedDifferences(window, dpi).empty()) {
                preparedAt = std::chrono::steady_clock::now();
            }
        }
        // A little longer after the window is prepared, to see a late move.
        if (preparedAt && std::chrono::steady_clock::now() - *preparedAt > 500ms) break;
        Sleep(1);
    }
    watched.prepared = watched.window && e2e::preparedDifferences(watched.window, dpi).empty();
    return watched;
}

std::string describe(const std::vector<RECT>& rects) {
    std::string text;
    for (const RECT& r : rects)
        text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
                "x" + std::to_string(r.bottom - r.top) + ") ";
    return text;
}

// The window appears once: at its first visible moment it already has its
// final size, place and title, and it never moves afterwards.
TEST(StartUp, WindowAppearsOnceWhereItStays) {
    SetCursorPos(300, 300);
    e2e::Program program({});
    ASSERT_TRUE(program.started());
    Watched watched = watchStartUp(program, 96);
    ASSERT_NE(watched.window, nullptr) << "no window";
    ASSERT_FALSE(watched.visibleRects.empty()) << "never visible";
    EXPECT_TRUE(watched.prepared) << e2e::preparedDifferences(watched.window, 96);
    EXPECT_EQ(watched.visibleRects.size(), 1u) << "seen visible at " << describe(watched.visibleRects);
    EXPECT_EQ(watched.firstVisibleTitle, L"Setup - Kavro Proxy");
    e2e::closeWithAltF4(watched.window);
    EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(1));
}

// Started through a shortcut set to run minimised or maximised: the show
// command comes in STARTUPINFO and applies to the window's first showing.
// The window must really have been in that state, or the test proves
// nothing, and must end prepared all the same.
TEST(StartUp, StartedMinimisedOrMaximisedEndsPrepared) {
    struct Case {
        const char* name;
        WORD show;
        bool minimised;
    } cases[] = {
        {"minimised", SW_SHOWMINIMIZED, true},
        {"maximised", SW_SHOWMAXIMIZED, false},
        {"minimised and inactive", SW_SHOWMINNOACTIVE, true},
    };
    std::vector<std::string> notApplied;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whether the system applies the show command at all: a plain window
        // shown the way the program shows its own.
        e2e::Program probe({.executable = e2e::testFolder() / "doubles" / "stand_in.exe",
                            .showCommand = c.show,
                            .arguments = {L"--run", L"show-window"}});
        auto probeState = probe.waitForExit();
        ASSERT_TRUE(probeState.has_value());
        bool systemApplies = *probeState == (c.minimised ? 1u : 2u);

        e2e::Program program({.showCommand = c.show});
        ASSERT_TRUE(program.started());
        Watched watched = watchStartUp(program, 96);
        ASSERT_NE(watched.window, nullptr) << "no window";
        bool reached = c.minimised ? watched.minimised : watched.maximised;
        if (systemApplies) {
            EXPECT_TRUE(reached) << "the system applies the show command, but the window never was " << c.name;
        }
        if (!reached) notApplied.push_back(c.name);
        EXPECT_TRUE(watched.prepared) << e2e::preparedDifferences(watched.window, 96);
        e2e::closeWithAltF4(watched.window);
        EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(1));
    }
    if (!notApplied.empty() && !HasFailure()) {
        std::string states;
        for (const auto& name : notApplied) states += name + "; ";
        GTEST_SKIP() << "this Wine does not apply a STARTUPINFO show command to a window's first showing, so the "
                        "window never was: "
                     << states << "only the end state was checked";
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

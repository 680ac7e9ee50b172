#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "e2e_environment.h"
#include "e2e_support.h"
#include "ui/text/utf8.h"

namespace {

namespace fs = std::filesystem;

class Elevation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::currentTokenIsElevated()) GTEST_SKIP() << "needs an elevated token to derive both kinds from";
        e2e::standIns().clear();
        // Without administrator rights: `net session` fails.
        e2e::standIns().scenario("NET", "exit 2\n");
    }
    void TearDown() override {
        e2e::standIns().scenario("NET", "");
        e2e::standIns().scenario("COMMAND", "");
    }

    std::vector<std::vector<std::string>> powershellStarts() {
        std::vector<std::vector<std::string>> found;
        for (auto& start : e2e::standIns().starts())
            if (start.front() == "powershell") found.push_back(start);
        return found;
    }
};

TEST_F(Elevation, ApprovedHandOverEndsThisCopyWithZeroBeforeAnythingIsShown) {
    // A folder with spaces, an apostrophe, a typographic apostrophe and the
    // brackets that Start-Process would read as a wildcard.
    e2e::DistCopy copy(e2e::tempFolder() / L"Kavro O'Neil\u2019s Setup [1]");
    e2e::standIns().scenario("COMMAND", "exit 0\n");
    e2e::Program program({.executable = copy.executable(), .limitedToken = true});
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(0));
    EXPECT_FALSE(program.everVisible());

    std::string path = ui::fromWide(copy.executable().wstring());
    std::string literal;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 3, "\xe2\x80\x99") == 0) {
            literal += "\xe2\x80\x99\xe2\x80\x99";
            i += 2;
            continue;
        }
        literal += path[i];
        if (path[i] == '\'') literal += '\'';
    }
    auto starts = powershellStarts();
    ASSERT_EQ(starts.size(), 1u) << "exactly one elevated copy is asked for";
    // The stand-in records the arguments as Windows splits its command line:
    // three of them, the command whole, the path in it as a literal for a
    // ProcessStartInfo, with the mark as the new copy's argument.
    ASSERT_EQ(starts[0].size(), 4u);
    EXPECT_EQ(starts[0][1], "-NoProfile");
    EXPECT_EQ(starts[0][2], "-Command");
    const std::string& command = starts[0][3];
    EXPECT_NE(command.find("$psi.FileName = '" + literal + "';"), std::string::npos) << command;
    EXPECT_NE(command.find("$psi.Arguments = '--handed-over';"), std::string::npos) << command;
    EXPECT_NE(command.find("$psi.Verb = 'runas';"), std::string::npos) << command;
    EXPECT_EQ(command.find("Start-Process"), std::string::npos) << command;
}

TEST_F(Elevation, DeclinedPromptContinuesWithoutRights) {
    e2e::standIns().scenario("COMMAND", "exit 1\n");
    e2e::Program program({.limitedToken = true});
    ASSERT_TRUE(program.started());
    auto [window, prepared] = program.waitUntilPrepared(96);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(prepared) << e2e::preparedDifferences(window, 96);
    EXPECT_EQ(powershellStarts().size(), 1u);
    e2e::closeWithAltF4(window);
    EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(1));
}

// Where "run as administrator" starts the program without elevation (UAC off
// for a standard account, or a policy), the copy that the hand-over starts
// is no more elevated than the first and `net` fails there too. It must not
// hand over again: one hand-over, and that copy shows the wizard. A copy
// started through the prompt gets an environment built afresh from the
// user's profile, so nothing that the first copy put into its own
// environment reaches it: the mark must come some other way.
TEST_F(Elevation, HandOverThatStartsAnUnelevatedCopyHappensOnlyOnce) {
    for (const char* start : {"start-file-path", "start-file-path fresh-environment"}) {
        SCOPED_TRACE(start);
        e2e::standIns().clear();
        e2e::standIns().scenario("COMMAND", std::string(start) + "\nexit 0\n");
        e2e::Program program({.limitedToken = true});
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(0));
        EXPECT_FALSE(program.everVisible());

        HWND window = nullptr;
        bool prepared = program.waitFor([&] {
            window = e2e::programWindowOutside(program.pid());
            return window && e2e::preparedDifferences(window, 96).empty();
        });
        // Whatever happened, later copies start nothing more.
        e2e::standIns().scenario("COMMAND", "exit 1\n");
        EXPECT_TRUE(prepared) << "the copy that the hand-over started shows no wizard";
        EXPECT_EQ(powershellStarts().size(), 1u) << "handed over more than once";
        ASSERT_NE(window, nullptr);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HANDLE second = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        e2e::closeWithAltF4(window);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(WaitForSingleObject(second, 20000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(second, &code);
        CloseHandle(second);
        // Closed on the welcome page: the outcome of a wizard left unfinished.
        EXPECT_EQ(code, 1u);
    }
}

TEST_F(Elevation, ElevatedCopyNeverHandsOverEvenWhenNetFails) {
    // The copy that an approved prompt starts runs elevated; whatever `net`
    // answers there, it must not hand over again.
    e2e::standIns().scenario("COMMAND", "exit 0\n");
    e2e::Program program({.limitedToken = false});
    ASSERT_TRUE(program.started());
    auto [window, prepared] = program.waitUntilPrepared(96);
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(powershellStarts().empty());
    if (window) e2e::closeWithAltF4(window);
    EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(1));
}

}  // namespace

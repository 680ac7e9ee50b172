// What Setup makes of the install scripts' outcomes. The scripts cannot run
// here (there is no PowerShell), so the stand-in powershell.exe plays what
// they print and the code they exit with in each case, and the real install
// service and controller turn that into the finish state. These tests pin
// the protocol between the two sides: the lines, where they are written,
// the exit codes, and the reason the user reads.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/installer/presentation/providers/installer_provider.h"
#include "install_test_support.h"

namespace kavro {
namespace {

using namespace installtest;
using namespace std::chrono_literals;

// The real script run with staging left out: these cases are about what
// happens after the payload is in place.
class RunOnlyInstallService : public InstallService {
public:
    ui::Task<std::expected<void, ui::FileError>> stagePayload() override {
        co_return std::expected<void, ui::FileError>{};
    }
};

const std::string policyReason =
    "An application control policy (AppLocker or Windows Defender Application Control) runs Windows PowerShell in "
    "Constrained Language Mode on this PC, where the install script cannot register the service. Ask your "
    "administrator to allow the signed Kavro Proxy install scripts, then run Setup again.";

class ScriptOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        removeTree("C:\\KavroProxy");
        ui::EventLoop::instance().setClock(&clock);
    }
    void TearDown() override {
        container.dispose();
        ui::EventLoop::instance().setClock(nullptr);
        removeTree("C:\\KavroProxy");
    }

    const InstallState& state() { return container.read(installerProvider); }
    bool ended() { return state().phase == InstallPhase::success || state().phase == InstallPhase::failure; }
    void start(const std::vector<std::string>& script) {
        scenario.emplace(temp, "SCRIPT", script);
        ui::spawn(container.notifier(installerProvider).start({"pbx.example.com", "Xk9-secret-key-0123"}));
    }
    // Lets the run end in real time, moving the clock on when idle.
    const InstallState& finish() {
        EXPECT_TRUE(drive(clock, [&] { return ended(); }, 300ms)) << "the run did not end";
        return state();
    }
    bool logHas(std::size_t lines) {
        return ui::EventLoop::instance().runUntil([&] { return state().log.size() >= lines; }, 30s);
    }

    ui::ManualClock clock;
    TempFolder temp;
    SystemProgramDouble powershell{ui::SystemProgram::powershell};
    std::optional<Scenario> scenario;
    ui::ProviderContainer container{
        {installServiceProvider.overrideWithValue(std::make_shared<RunOnlyInstallService>())}};
};

// Each case is what the scripts print, on the console ("out") and in the
// install log ("log"), and the code they end with.
TEST_F(ScriptOutcomeTest, EachScriptFailureReachesTheFinishStateWithItsReasonAndCode) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::int64_t exitCode;
        std::string reason;
    };
    const std::string crashReason =
        "The Kavro Proxy stopped within 15 seconds of its start (it was restarted); last lines of "
        "C:\\KavroProxy\\logs\\service.log: connecting to pbx.example.com | registration rejected: unknown key | "
        "exiting";
    const std::string foreignReason =
        "The old KavroProxy service is marked for deletion but still exists. Close the Services window and any "
        "program that has the service open, or restart Windows, then run Setup again";
    const Case cases[] = {
        {"a proxy that crash-loops under nssm's restarts is no running service",
         {"log [INFO] Starting the KavroProxy service\\r\\n",
          "log [INFO] Checking that the service keeps running (15 seconds)\\r\\n",
          "log Still checking that the KavroProxy service keeps running...\\r\\n", "log [FAIL] " + crashReason + "\\r\\n",
          "exit 8"},
         8, crashReason},
        {"a foreign registration that Windows does not let go of",
         {"log [INFO] Replacing a KavroProxy service that Setup did not register (it runs C:\\Other\\svc.exe)\\r\\n",
          "log Still waiting for Windows to remove the old KavroProxy service...\\r\\n",
          "log [FAIL] " + foreignReason + "\\r\\n", "exit 5"},
         5, foreignReason},
        {"an nssm call that never returns is ended",
         {"log [INFO] Starting the KavroProxy service\\r\\n", "log Still waiting for nssm (Starting the service)...\\r\\n",
          "log [FAIL] Starting the service failed: nssm did not finish within 90 seconds and was ended\\r\\n", "exit 7"},
         7, "Starting the service failed: nssm did not finish within 90 seconds and was ended"},
        {"Constrained Language Mode, before anything else ran", {"out [FAIL] " + policyReason, "exit 10"}, 10,
         policyReason},
        {"the elevated copy's failure from before its log was safe, relayed on the console",
         {"out [INFO] Requesting administrator approval to register the Kavro Proxy service",
          "out Still waiting for administrator approval...", "out Still waiting for the elevated installer to finish...",
          "out [FAIL] The install folder C:\\KavroProxy is a junction or symbolic link; Setup does not install "
          "through links",
          "exit 3"},
         3, "The install folder C:\\KavroProxy is a junction or symbolic link; Setup does not install through links"},
        {"the elevated copy's logged failure, not repeated on the console",
         {"out [INFO] Requesting administrator approval to register the Kavro Proxy service",
          "log [INFO] Installing Kavro Proxy for pbx.example.com\\r\\n",
          "log [FAIL] Registering the service failed (nssm exit code 1): access denied\\r\\n",
          "out Still waiting for the elevated installer to finish...", "exit 5"},
         5, "Registering the service failed (nssm exit code 1): access denied"},
        {"the elevated copy ended before it could report",
         {"out [INFO] Requesting administrator approval to register the Kavro Proxy service",
          "out [FAIL] The elevated installer ended with exit code 9 before it could report why", "exit 9"},
         9, "The elevated installer ended with exit code 9 before it could report why"},
        {"a run whose key file is gone does nothing",
         {"out [FAIL] The auth key file is gone or cannot be used, so Setup has ended this run: Could not find file",
          "exit 2"},
         2, "The auth key file is gone or cannot be used, so Setup has ended this run: Could not find file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeTree("C:\\KavroProxy");
        start(c.script);
        const InstallState& end = finish();
        EXPECT_EQ(end.phase, InstallPhase::failure);
        EXPECT_EQ(end.statusText, "Installation failed");
        EXPECT_EQ(end.errorMessage, c.reason);
        EXPECT_EQ(end.exitCode, c.exitCode);
        for (const auto& line : end.log) EXPECT_EQ(line.text.find("Xk9-secret-key-0123"), std::string::npos);
        container.notifier(installerProvider).reset();
    }
}

TEST_F(ScriptOutcomeTest, AReplacedForeignRegistrationThatStaysRunningIsASuccess) {
    start({"log [INFO] Installing Kavro Proxy for pbx.example.com\\r\\n",
           "log [INFO] Replacing a KavroProxy service that Setup did not register (it runs C:\\Other\\svc.exe)\\r\\n",
           "log [INFO] Registering the KavroProxy service\\r\\n",
           "log [OK] Service registered and set to start with Windows\\r\\n",
           "log [INFO] Checking that the service keeps running (15 seconds)\\r\\n",
           "log Still checking that the KavroProxy service keeps running...\\r\\n",
           "log [OK] Kavro Proxy service is running\\r\\n", "exit 0"});
    const InstallState& end = finish();
    EXPECT_EQ(end.phase, InstallPhase::success);
    EXPECT_EQ(end.errorMessage, std::nullopt);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.log.size(), 7u);
}

// While the approval prompt is open, the script prints a plain line every
// 15 seconds. Each re-arms the 180-second watchdog, and none moves the bar
// or replaces the status: the user sees the step that asked for approval.
TEST_F(ScriptOutcomeTest, HeartbeatsKeepALongPromptAliveWithoutMovingTheBar) {
    NamedEvent asked("kavro-outcome-asked");
    std::vector<std::unique_ptr<NamedEvent>> beats;
    std::vector<std::string> script = {"out [INFO] Requesting administrator approval to register the Kavro Proxy service",
                                       "signal " + asked.name()};
    for (int i = 0; i < 4; ++i) {
        beats.push_back(std::make_unique<NamedEvent>("kavro-outcome-beat-" + std::to_string(i)));
        script.push_back("wait " + beats.back()->name());
        script.push_back("out Still waiting for administrator approval...");
    }
    script.insert(script.end(), {"log [OK] Kavro Proxy service is running\\r\\n", "exit 0"});
    start(script);
    ASSERT_TRUE(asked.waitFor());
    ASSERT_TRUE(logHas(1));
    const double asking = state().progress;
    const std::string status = state().statusText;
    EXPECT_EQ(status, "Requesting administrator approval to register the Kavro Proxy service");

    // 4 x 170 s: far past the watchdog's 180 s, never 180 s without a line.
    for (std::size_t i = 0; i < beats.size(); ++i) {
        SCOPED_TRACE("heartbeat " + std::to_string(i));
        clock.advance(170s);
        beats[i]->set();
        ASSERT_TRUE(logHas(2 + i));
        EXPECT_EQ(state().phase, InstallPhase::running);
        EXPECT_EQ(state().progress, asking);
        EXPECT_EQ(state().statusText, status);
        EXPECT_EQ(state().log.back().level, LogLevel::plain);
    }
    const InstallState& end = finish();
    EXPECT_EQ(end.phase, InstallPhase::success) << end.errorMessage.value_or("");
    EXPECT_EQ(end.exitCode, 0);
}

}  // namespace
}  // namespace kavro

/*
 * Runs the installer's state controller against a scripted install service and checks the states
 * it publishes, from the first staging state to success or failure. A test fills the service with
 * output lines and an outcome, calls start() and then finish(), which moves a manual clock and
 * drains the event loop so the run plays out without real waiting. A listener appends each
 * published state to a vector, so tests can check the order and content of intermediate states as
 * well as the last one. Events can arrive one per loop turn or all together, and that decides
 * whether each line gets its own state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "features/installer/data/product_registration.h"
#include "features/installer/domain/install_outcome.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "scripted_install_service.h"
#include "ui/async/event_loop.h"

namespace kavro {

// Found by GoogleTest through argument-dependent lookup, so it lives in
// the namespace of InstallState.
void PrintTo(const InstallState& s, std::ostream* os) {
    *os << "{phase " << int(s.phase) << ", progress " << s.progress << ", status \"" << s.statusText << "\", error "
        << (s.errorMessage ? "\"" + *s.errorMessage + "\"" : "none") << ", exit "
        << (s.exitCode ? std::to_string(*s.exitCode) : "none") << ", " << s.log.size() << " lines}";
}

namespace {

using namespace std::chrono_literals;
using testing::ScriptedInstallService;

// Status text of the running state from its start until the first tagged line replaces it.
const std::string configuring = "Configuring Kavro Proxy and starting the service…";

// These three helpers convert to InstallEvent, so a script can be written as one braced list that
// mixes output lines with an outcome.
InstallEvent line(std::string text) { return InstallOutputLine{std::move(text)}; }
InstallEvent finished(std::int64_t code) { return InstallFinished{code}; }
InstallEvent error(std::string message) { return InstallError{std::move(message)}; }

// The fields not named here keep their defaults, so comparing a state with this one also proves
// that its log, error message, exit code and failure kind are empty.
InstallState stagingState() {
    return {.phase = InstallPhase::staging, .progress = 0.05, .statusText = "Copying files…"};
}

// Each test drives the controller through a container whose install service
// is a scripted double, on a manual clock, and records every published state.
class InstallerTest : public ::testing::Test {
protected:
    // The manual clock goes in before any test calls start(), so the waits of a run are measured
    // on it. The count of live task frames is taken here as a baseline, because TearDown compares
    // with it and not with zero.
    void SetUp() override {
        ui::EventLoop::instance().setClock(&clock);
        framesBefore = ui::liveTaskFrames();
        recording = container.listen(installerProvider, [this](const InstallState& before, const InstallState& after) {
            // The states must form an unbroken chain: the "before" of each publish equals the
            // "after" recorded last, or a default InstallState for the first one. A change that
            // reached the container without a call to this listener would break the chain at the
            // next publish.
            EXPECT_EQ(before, published.empty() ? InstallState{} : published.back()) << "a publish was skipped";
            published.push_back(after);
        });
    }
    // The order matters: finish() first lets a pending run end, then the frame count shows whether
    // a coroutine is still suspended, and only then is the container disposed. The loop must let
    // go of the clock last, since the clock is a member that dies with the fixture. Tests that set
    // keepOpen close runController themselves, so that start() can end before this check.
    void TearDown() override {
        finish();
        EXPECT_EQ(ui::liveTaskFrames(), framesBefore) << "start() did not end";
        container.dispose();
        ui::EventLoop::instance().setClock(nullptr);
    }

    InstallerNotifier& installer() { return container.notifier(installerProvider); }
    const InstallState& state() { return container.read(installerProvider); }
    // The coroutine runs at once up to its first wait, so the staging state can be read as soon as
    // this returns. The default config is the one the first test expects the service to receive.
    void start(InstallConfig config = {.pbxDomain = "acme.pbx.kavro.example", .authKey = "0123456789"}) {
        ui::spawn(installer().start(std::move(config)));
    }
    // Lets staging end and everything it set going run to its end.
    void finish() {
        // Time moves first and the queue is drained second, so that work posted when a wait ends
        // is run in the same call. The second is virtual and costs no real time.
        clock.advance(1s);
        ui::EventLoop::instance().drainPosted();
    }

    ui::ManualClock clock;
    long framesBefore = 0;
    // Must be declared before container, whose initializer reads it. The test keeps its own
    // pointer to script the service and to read its counters while the controller uses the same
    // object.
    std::shared_ptr<ScriptedInstallService> service = std::make_shared<ScriptedInstallService>();
    ui::ProviderContainer container{{installServiceProvider.overrideWithValue(service)}};
    ui::Subscription recording;
    std::vector<InstallState> published;
};

// With keepOpen the run stays in the running phase until the test sends an outcome itself, which
// gives room for a start() during staging and another during running. Both must be dropped: one
// published state after the first two calls, and one staging and one run at the end.
TEST_F(InstallerTest, StartPublishesStagingAtOnceAndIgnoresASecondStart) {
    service->keepOpen = true;
    start();
    EXPECT_EQ(state(), stagingState());  // before anything was waited for
    start();
    EXPECT_EQ(published.size(), 1u);

    finish();
    EXPECT_EQ(state().phase, InstallPhase::running);
    start();  // while running, too
    service->runController.add(finished(0));
    service->runController.close();
    finish();

    EXPECT_EQ(service->stagings, 1);
    EXPECT_EQ(service->runs, 1);
    EXPECT_EQ(service->lastConfig, (InstallConfig{.pbxDomain = "acme.pbx.kavro.example", .authKey = "0123456789"}));
    EXPECT_EQ(state().phase, InstallPhase::success);
}

// A staging error ends the run before the script is launched. The bar stays at the 0.05 of the
// staging state, and the message is a fixed prefix followed by the text of the FileError, path
// included.
TEST_F(InstallerTest, StagingFailureFailsWithTheFileErrorAndRunsNothing) {
    service->stagingError = ui::FileError{.kind = ui::FileError::Kind::sharingViolation,
                                          .message = "Staged file is empty",
                                          .path = "C:\\KavroProxy\\nssm.exe"};
    start();
    finish();

    EXPECT_EQ(service->runs, 0);
    EXPECT_EQ(state(), (InstallState{.phase = InstallPhase::failure,
                                     .progress = 0.05,
                                     .statusText = "Installation failed",
                                     .errorMessage = "Could not copy installation files: FileSystemError: Staged "
                                                     "file is empty, path = 'C:\\KavroProxy\\nssm.exe'",
                                     .failure = InstallFailure::staging}));
}

// An exception thrown on the worker must end up in the same failure state as a returned error,
// with its what() text after the prefix. finish() alone can't guarantee that, as the virtual clock
// doesn't govern the worker, hence the wait with a limit of ten real seconds.
TEST_F(InstallerTest, AnExceptionInStagingsBackgroundWorkIsAStagingFailure) {
    service->stagingThrows = "out of memory while copying";
    start();
    finish();
    // The throwing work runs on a worker thread, in real time.
    ASSERT_TRUE(ui::EventLoop::instance().runUntil([&] { return state().phase == InstallPhase::failure; }, 10s));

    EXPECT_EQ(service->runs, 0);
    EXPECT_EQ(state(), (InstallState{.phase = InstallPhase::failure,
                                     .progress = 0.05,
                                     .statusText = "Installation failed",
                                     .errorMessage = "Could not copy installation files: out of memory while copying",
                                     .failure = InstallFailure::staging}));
}

// Here the exception comes from the run and not from staging, so the message has another prefix
// and progress is 0.1, the value the running state starts with. There is no exit code because no
// InstallFinished arrived.
TEST_F(InstallerTest, AnExceptionInTheRunIsTheFailureStateNotTheEndOfTheProgram) {
    service->runThrows = true;
    start();
    finish();

    EXPECT_EQ(service->runs, 1);
    EXPECT_EQ(state().phase, InstallPhase::failure);
    EXPECT_EQ(state().progress, 0.1) << "the bar stays where the failure found it";
    EXPECT_EQ(state().errorMessage, "Installation stopped unexpectedly: std::bad_alloc");
    EXPECT_EQ(state().exitCode, std::nullopt);

    // And the wizard goes on: a new start begins afresh.
    service->runThrows = false;
    service->events = {finished(0)};
    start();
    finish();
    EXPECT_EQ(state().phase, InstallPhase::success);
}

TEST_F(InstallerTest, TaggedLinesMoveTheBarUpTo95PercentAndSuccessFillsIt) {
    // 20 tagged lines with a plain line before each: plain lines move nothing.
    std::vector<std::string> lines;
    // The tags have one, no and two spaces after them, so the stripping of the space is checked as
    // well. i starts at 1, so i % 3 picks "[OK]" first, then "[FAIL]  ", then "[INFO] ".
    const char* tags[] = {"[INFO] ", "[OK]", "[FAIL]  "};
    for (int i = 1; i <= 20; ++i) {
        lines.push_back("plain " + std::to_string(i));
        lines.push_back(std::string(tags[i % 3]) + "step " + std::to_string(i));
    }
    for (const auto& text : lines) service->events.push_back(line(text));
    service->events.push_back(finished(0));
    // Needed for the count below: lines that arrive in the same turn would be merged into one
    // state.
    service->oneEventPerTurn = true;
    start();
    finish();

    // staging, running, one state per line, success: in publishing order.
    ASSERT_EQ(published.size(), 2 + lines.size() + 1);
    EXPECT_EQ(published[0], stagingState());
    EXPECT_EQ(published[1].phase, InstallPhase::running);
    EXPECT_EQ(published[1].progress, 0.1);
    EXPECT_EQ(published[1].statusText, configuring);
    EXPECT_TRUE(published[1].log.empty());
    for (int n = 1; n <= 20; ++n) {
        // Two states come before the lines, so pair n sits at 2n and 2n + 1: "plain 1" is state 2
        // and "step 1" is state 3.
        const InstallState& plain = published[2 * n];
        const InstallState& tagged = published[2 * n + 1];
        SCOPED_TRACE("tagged line " + std::to_string(n));
        // A plain line leaves both the bar and the status as the previous state had them, so the
        // status still shows the step before, or the configuring text while no tagged line has
        // come.
        EXPECT_EQ(plain.progress, published[2 * n - 1].progress);
        EXPECT_EQ(plain.statusText, n == 1 ? configuring : "step " + std::to_string(n - 1));
        if (n <= 14) {
            EXPECT_NEAR(tagged.progress, 0.1 + 0.06 * n, 1e-12);
        } else {
            EXPECT_EQ(tagged.progress, 0.95);
        }
        EXPECT_EQ(tagged.statusText, "step " + std::to_string(n));
        EXPECT_EQ(tagged.phase, InstallPhase::running);
    }
    EXPECT_NEAR(published[2 * 14 + 1].progress, 0.94, 1e-12);

    const InstallState& last = published.back();
    EXPECT_EQ(last.phase, InstallPhase::success);
    EXPECT_EQ(last.progress, 1.0);
    EXPECT_EQ(last.statusText, "Installation complete");
    EXPECT_EQ(last.exitCode, 0);
    EXPECT_EQ(last.errorMessage, std::nullopt);  // "[FAIL]" lines do not prevent success
    ASSERT_EQ(last.log.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(last.log[i].text, lines[i]);
    // Entry 1 is "[OK]step 1", the first tagged line; the level comes from the tag although no
    // space follows it.
    EXPECT_EQ(last.log[1].level, LogLevel::ok);
}

// Guards against log storage shared between states in a way that lets an old state see new lines.
// With 3000 lines the storage has to grow many times while the earlier states are still held in
// published.
TEST_F(InstallerTest, EveryPublishedStateKeepsExactlyItsOwnLog) {
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back(i % 2 ? "[OK] " + std::to_string(i) : std::to_string(i));
    for (const auto& text : texts) service->events.push_back(line(text));
    service->events.push_back(finished(0));
    service->oneEventPerTurn = true;
    start();
    finish();

    // Checked after the whole run: a state published early must not have
    // grown with the lines that came after it.
    ASSERT_EQ(published.size(), 3003u);
    // State k holds k - 1 lines: state 1 is running with none, state 3001 has all 3000. State 0 is
    // left out because k - 1 would wrap around, and the final success state because it adds no
    // line.
    for (std::size_t k = 1; k < published.size() - 1; ++k) {
        const InstallLog& log = published[k].log;
        ASSERT_EQ(log.size(), k - 1) << "state " << k;
        for (std::size_t i = 0; i < log.size(); ++i) ASSERT_EQ(log[i].text, texts[i]) << "state " << k;
    }
    // A later start begins a new log; the old states still show theirs.
    start();
    EXPECT_TRUE(state().log.empty());
    EXPECT_EQ(published[1000].log.size(), 999u);
    EXPECT_EQ(published[1000].log[998].text, "998");
}

// Merging is only allowed to drop intermediate states. Each script is played twice, one event per
// turn and then all at once, and the staging, running, last-line and outcome states of both runs
// must be equal.
TEST_F(InstallerTest, LinesThatArriveTogetherArePublishedAsOneStateThatEndsWhereSingleLinesWould) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        InstallEvent outcome;
    };
    std::vector<std::string> many;  // past the 0.95 clamp, a plain line last
    for (int i = 1; i <= 20; ++i) many.push_back((i % 2 ? "[INFO] step " : "[OK]  step ") + std::to_string(i));
    many.push_back("plain at the end");
    const Case cases[] = {
        {"tagged lines past the clamp", many, finished(0)},
        {"plain lines only", {"one", "two", "three"}, finished(0)},
        {"the last fail line is the reason", {"[FAIL] early", "[INFO] x", "[FAIL]  late", "[OK] after"}, finished(3)},
        {"an error after the lines", {"[OK] a", "b"}, error("[FAIL] Stopped.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Plays the script of the case once and returns only the states that this run published.
        // The slice starts at the size noted before start(), since published keeps growing over
        // all cases. Each run can begin because the one before it has reached success or failure.
        const auto run = [&](bool oneEventPerTurn) {
            service->events.clear();
            for (const auto& text : c.lines) service->events.push_back(line(text));
            service->events.push_back(c.outcome);
            service->oneEventPerTurn = oneEventPerTurn;
            const std::size_t from = published.size();
            start();
            finish();
            return std::vector<InstallState>(published.begin() + std::ptrdiff_t(from), published.end());
        };
        const std::vector<InstallState> single = run(true);
        const std::vector<InstallState> together = run(false);

        // staging, running, the lines, the outcome.
        ASSERT_EQ(single.size(), 3 + c.lines.size());
        ASSERT_EQ(together.size(), 4u);
        EXPECT_EQ(together[0], single[0]);
        EXPECT_EQ(together[1], single[1]);
        EXPECT_EQ(together[2], single[single.size() - 2]);  // log, progress and status of the last line
        EXPECT_EQ(together[3], single.back());
        ASSERT_EQ(together[3].log.size(), c.lines.size());
    }
}

TEST_F(InstallerTest, TheStatusTextIsTheLineWithoutItsTagAndTheSpaceAfterIt) {
    struct Case {
        std::string line;
        std::string status;
    };
    // The cases fix the limits of the stripping: the tag may stand alone or touch the text, tabs
    // and the Unicode spaces shown here go too, spaces at the end stay, and a second tag is part
    // of the text.
    const Case cases[] = {
        {"[OK]", ""},
        {"[INFO]Copying", "Copying"},
        {"[OK] \t Done  ", "Done  "},
        {"[FAIL]\u00A0\u3000\uFEFFNo network", "No network"},
        {"[INFO] [OK] nested", "[OK] nested"},
    };
    for (const auto& c : cases) service->events.push_back(line(c.line));
    service->events.push_back(finished(0));
    // Without this only the last case would leave a status to look at.
    service->oneEventPerTurn = true;
    start();
    finish();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Index 0 is staging and 1 is running, so the state of case i is at 2 + i. The log keeps
        // the raw line, tag and spaces included.
        EXPECT_EQ(published[2 + i].statusText, cases[i].status) << cases[i].line;
        EXPECT_EQ(published[2 + i].log.back().text, cases[i].line);
    }
}

TEST_F(InstallerTest, ANonZeroExitTakesTheLastFailLineOrTheFallback) {
    struct Case {
        std::vector<std::string> lines;
        std::int64_t exitCode;
        std::string message;
    };
    // A later "[FAIL]" line replaces an earlier one as the reason, and lines after it with other
    // tags don't clear it. A tag counts only at the very start of the line, so " [FAIL] indented"
    // leads to the fallback text. The last case has no output at all and a negative exit code,
    // which must come through unchanged.
    const Case cases[] = {
        {{"[FAIL] first", "[INFO] x", "[FAIL]  second", "plain", "[FAIL]   third one  ", "[OK] after"}, 1, "third one  "},
        {{"[INFO] a", "[OK] b", "failure without tag", " [FAIL] indented"}, 2, "Setup failed. Check the log for details."},
        {{}, -1073741510, "Setup failed. Check the log for details."},
    };
    for (const auto& c : cases) {
        service->events.clear();
        for (const auto& text : c.lines) service->events.push_back(line(text));
        service->events.push_back(finished(c.exitCode));
        start();
        finish();

        SCOPED_TRACE(c.message);
        // The state just before the failure, with all lines already in it. Building the expected
        // value from it proves that the outcome changes only the fields named below and leaves
        // progress and log alone.
        const InstallState& before = published[published.size() - 2];
        EXPECT_EQ(state(), before.copyWith("Installation failed", {.phase = InstallPhase::failure,
                                                                   .errorMessage = c.message,
                                                                   .exitCode = c.exitCode,
                                                                   .failure = InstallFailure::scriptFailed}));
        EXPECT_EQ(state().log.size(), c.lines.size());
    }
}

// Two of the three lines are tagged, so progress is 0.1 + 2 * 0.06 = 0.22. The error text loses
// its "[FAIL] " tag just as an output line would.
TEST_F(InstallerTest, AnInstallErrorKeepsLogAndProgressAndSetsNoExitCode) {
    service->events = {line("[INFO] one"), line("two"), line("[OK] three"),
                       error("[FAIL] The installer stopped responding and was terminated.")};
    start();
    finish();

    EXPECT_EQ(state().phase, InstallPhase::failure);
    EXPECT_EQ(state().statusText, "Installation failed");
    EXPECT_EQ(state().errorMessage, "The installer stopped responding and was terminated.");
    EXPECT_EQ(state().exitCode, std::nullopt);
    EXPECT_NEAR(state().progress, 0.22, 1e-12);
    EXPECT_EQ(state().log.size(), 3u);
}

// The stream closes after its lines with neither InstallFinished nor InstallError. The controller
// must turn that into a failure of its own, or the wizard would stay in the running phase. One
// tagged line gives 0.1 + 0.06 = 0.16.
TEST_F(InstallerTest, AStreamThatEndsWithoutAnOutcomeFails) {
    service->events = {line("[INFO] one"), line("two")};
    start();
    finish();

    EXPECT_EQ(state().phase, InstallPhase::failure);
    EXPECT_EQ(state().errorMessage, "The installer stopped without reporting a result. Check the log for details.");
    EXPECT_EQ(state().exitCode, std::nullopt);
    EXPECT_EQ(state().log.size(), 2u);
    EXPECT_NEAR(state().progress, 0.16, 1e-12);
}

// The first outcome is final. The stream is kept open past it so that a late "[FAIL]" line and a
// second outcome can be sent; neither may publish anything, let alone turn success into failure.
TEST_F(InstallerTest, NothingAfterTheOutcomeChangesTheState) {
    service->keepOpen = true;
    service->events = {line("[OK] done"), finished(0)};
    start();
    finish();
    const std::size_t count = published.size();
    service->runController.add(line("[FAIL] late"));
    service->runController.add(finished(5));
    service->runController.close();
    finish();
    EXPECT_EQ(published.size(), count);
    EXPECT_EQ(state().phase, InstallPhase::success);
}

TEST_F(InstallerTest, StartAfterAFailureBeginsAfreshAndResetReturnsToTheInitialState) {
    service->events = {line("[FAIL] broken"), finished(3)};
    start();
    finish();
    ASSERT_EQ(state().exitCode, 3);
    ASSERT_EQ(state().errorMessage, "broken");

    service->events = {line("[OK] fine"), finished(0)};
    start();
    EXPECT_EQ(state(), stagingState());  // old log, error message and exit code are gone
    finish();
    EXPECT_EQ(state().phase, InstallPhase::success);
    EXPECT_EQ(state().errorMessage, std::nullopt);
    EXPECT_EQ(state().log.size(), 1u);

    // reset() goes back to a default InstallState without starting anything, so the staging count
    // stays at the two calls to start().
    installer().reset();
    EXPECT_EQ(state(), InstallState{});
    EXPECT_EQ(service->stagings, 2);
}

// The provider entry is dropped while start() still waits for events. The coroutine must own its
// controller until it ends, and what it does after that must not reach the container's listeners.
TEST_F(InstallerTest, ARunOutlivingItsEntryEndsQuietly) {
    service->keepOpen = true;
    service->events = {line("[OK] one")};
    start();
    finish();
    const std::size_t count = published.size();
    // A weak pointer, so that the test itself doesn't keep the controller alive and expired()
    // tells whether the coroutine does.
    const std::weak_ptr<ui::Notifier<InstallState>> old = installer().weak_from_this();
    container.invalidate(installerProvider);
    EXPECT_FALSE(old.expired()) << "the running start() must keep its controller alive";

    service->runController.add(line("[OK] two"));
    service->runController.add(finished(0));
    service->runController.close();
    finish();  // TearDown checks that start() has ended

    EXPECT_TRUE(old.expired());
    EXPECT_EQ(published.size(), count);
    EXPECT_EQ(state(), InstallState{});  // a fresh controller
}

TEST_F(InstallerTest, ANewerInstalledVersionIsRefusedBeforeAnythingIsStaged) {
    service->installed = "99.0.0.1";
    start();
    finish();

    EXPECT_EQ(service->stagings, 0);
    EXPECT_EQ(service->runs, 0);
    EXPECT_EQ(state(), (InstallState{.phase = InstallPhase::failure,
                                     .progress = 0.05,
                                     .statusText = "Installation failed",
                                     .errorMessage = "Kavro Proxy 99.0.0.1 is installed, which is newer than this "
                                                     "Setup (" + std::string(productVersion()) +
                                                     "). Setup does not replace a newer version; to install this "
                                                     "one anyway, run Setup with --allow-downgrade.",
                                     .failure = InstallFailure::newerInstalled}));
    EXPECT_EQ(fleetExitCode(state()), 1638);
}

TEST_F(InstallerTest, TheSameAnOlderOrAnUnknownVersionIsInstalledOverAndADowngradeWhenAllowed) {
    struct Case {
        std::optional<std::string> installed;
        bool allowDowngrade;
    };
    const std::string ours(productVersion());
    const Case cases[] = {
        {std::nullopt, false},       // nothing installed, or only a service without a version
        {ours, false},               // a re-installation
        {ours + ".0", false},        // the same, written longer
        {"0.9", false},              // an upgrade
        {"not a version", false},    // unknown
        {"99.0.0.1", true},          // a downgrade asked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed.value_or("none") + (c.allowDowngrade ? " --allow-downgrade" : ""));
        // All cases share one service, so each checks that the counter rose by one and not its
        // total.
        const int stagingsBefore = service->stagings;
        service->installed = c.installed;
        service->events = {finished(0)};
        start({.pbxDomain = "acme.pbx.kavro.example", .authKey = "0123456789", .allowDowngrade = c.allowDowngrade});
        finish();
        EXPECT_EQ(service->stagings, stagingsBefore + 1);
        EXPECT_EQ(state().phase, InstallPhase::success);
        // The flag has to reach the service in the config as well; it isn't used up by the version
        // check.
        ASSERT_TRUE(service->lastConfig);
        EXPECT_EQ(service->lastConfig->allowDowngrade, c.allowDowngrade);
    }
}

// InstallError can carry its own failure kind, and the controller must pass it on to the state.
// fleetExitCode depends on it: registration gives 1603 here, while newerInstalled gives 1638
// above.
TEST_F(InstallerTest, ARunWhoseRegistrationFailedIsAFatalFailure) {
    const std::string reason = "Kavro Proxy is installed, but Setup could not record it in Apps & features";
    service->events = {line("[OK] Kavro Proxy service is running"), InstallError{reason, InstallFailure::registration}};
    start();
    finish();
    EXPECT_EQ(state().phase, InstallPhase::failure);
    EXPECT_EQ(state().errorMessage, reason);
    EXPECT_EQ(state().failure, InstallFailure::registration);
    EXPECT_EQ(fleetExitCode(state()), 1603);
}

// Uses a plain container with no override, so the provider's own factory runs. Reading twice must
// return the same pointer, and reading the installer must not start it: the state is the default
// one.
TEST(InstallerProviders, BuildTheRealServiceOnceAndStartIdle) {
    ui::ProviderContainer container;
    const auto& service = container.read(installServiceProvider);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(container.read(installServiceProvider), service);
    EXPECT_EQ(container.read(installerProvider), InstallState{});
    EXPECT_EQ(container.read(installerProvider).statusText, "Preparing…");
}

}  // namespace
}  // namespace kavro

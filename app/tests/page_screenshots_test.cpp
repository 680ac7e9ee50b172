/*
 * Renders each wizard page from a prepared state and writes it to an image, once per DPI value.
 * Each test mounts the wizard, goes to a page and calls save(), which settles the frame, stores
 * the picture and checks one corner pixel. The progress and finish pages are given ready-made
 * install states, so their pictures do not depend on a run.
 */
#include <gtest/gtest.h>

#include <string>

#include "wizard_test_support.h"

// Every page at 96 and 144 DPI, saved for people to look at
// (build/<preset>/tests/screenshots/<page>_<dpi>.png), and checked for the
// page filling the window down to its button bar.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using ui::testing::byKey;

// Builds a log with info, success, failure and unprefixed lines, one of them far longer than the
// rest.
InstallLog sampleLog() {
    InstallLog log;
    for (const char* line : {"[INFO] Stopping the KavroProxy service if it is running",
                             "[OK] Payload copied to C:\\KavroProxy",
                             "[INFO] Registering the KavroProxy service with nssm",
                             "nssm: Service \"KavroProxy\" installed successfully!",
                             "[INFO] Writing the tunnel configuration for acme.pbx.kavro.example and checking that "
                             "the PBX answers on port 443",
                             "[OK] Service KavroProxy set to start automatically",
                             "[FAIL] The service did not answer within 30 seconds; retrying once",
                             "[INFO] Starting the KavroProxy service"}) {
        // append() hands back the extended log, so its result must be assigned or the line is
        // lost.
        log = log.append(InstallLogLine::parse(line));
    }
    return log;
}

class PageScreenshots : public testing::WizardTest, public ::testing::WithParamInterface<float> {
protected:
    PageScreenshots() : WizardTest(GetParam()) {}
    // Settles first, so that no running transition ends up in the picture. The DPI is cut to an
    // int for the name: 96.0f gives "welcome_96.png", where the float itself would give
    // "96.000000".
    void save(const std::string& page) {
        tester.pumpAndSettle();
        tester.saveScreenshot(testing::screenshotFolder() / (page + "_" + std::to_string(int(GetParam())) + ".png"));
        // The bar's fill reaches the window's bottom-right pixel.
        EXPECT_EQ(tester.pixelAt(759.5f, 539.5f), palette::buttonBarFill) << page;
    }
};

// The details page is saved twice, before and after typing, so the empty form has to come first.
TEST_P(PageScreenshots, WelcomeAndDetails) {
    mountWizard();
    save("welcome");
    go(kDetailsPath);
    save("details");
    tester.typeText("acme.pbx.kavro.example");
    tester.tap(byKey("key"));
    tester.typeText("Xk9-short");
    save("details_typed");
}

TEST_P(PageScreenshots, Progress) {
    InstallState state{.phase = InstallPhase::running,
                       .log = sampleLog(),
                       .progress = 0.52,
                       .statusText = "[INFO] Starting the KavroProxy service"};
    mountWizardWith(state);
    go(kProgressPath);
    save("progress");
}

TEST_P(PageScreenshots, FinishForms) {
    auto& installer = mountWizardWith({.phase = InstallPhase::success, .progress = 1.0,
                                       .statusText = "Installation complete", .exitCode = 0});
    go(kFinishPath);
    save("finish_success");
    // Replaces the success state in the same mounted wizard, so the second picture shows the
    // failure form of the same page.
    installer.publish({.phase = InstallPhase::failure,
                       .progress = 0.4,
                       .statusText = "Installation failed",
                       .errorMessage = "The KavroProxy service was installed but did not start (exit code 1067).",
                       .exitCode = 1});
    go(kFinishPath);
    save("finish_failure");
}

INSTANTIATE_TEST_SUITE_P(Dpi, PageScreenshots, ::testing::Values(96.0f, 144.0f));

}  // namespace
}  // namespace kavro

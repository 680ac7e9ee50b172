#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "ui/widgets/image.h"
#include "ui/widgets/theme.h"

#include "wizard_test_support.h"

// Every page at 96 and 144 DPI, saved for people to look at
// (build/<preset>/tests/screenshots/<page>_<dpi>.png), and checked for the
// page filling the window down to its button bar.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using ui::testing::byKey;
using ui::testing::byText;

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

using testing::kBlackScheme;
using testing::ScopedHighContrast;

constexpr ui::Color kWindow = kBlackScheme.window, kText = kBlackScheme.windowText,
                    kHighlight = kBlackScheme.highlight, kGray = kBlackScheme.grayText;

// Every page in high contrast, saved as hc_<page>_<dpi>.png: the system's
// window colour behind everything (no pictures, no gradient, none of the
// brand's colours anywhere), outlined buttons and fields, grey outline and
// text on a disabled button, and the focused field in the highlight colour.
class HighContrastPages : public PageScreenshots {
protected:
    void check(const std::string& page) {
        tester.pumpAndSettle();
        tester.saveScreenshot(testing::screenshotFolder() /
                              ("hc_" + page + "_" + std::to_string(int(GetParam())) + ".png"));
        int brand = 0, background = 0, samples = 0;
        for (float y = 0.5f; y < 540; y += 3) {
            for (float x = 0.5f; x < 760; x += 3) {
                ui::Color c = tester.pixelAt(x, y);
                ++samples;
                if (c == kWindow) ++background;
                for (ui::Color b : {palette::headerFill, palette::buttonBarFill, palette::panelFill, palette::accent,
                                    palette::logFill, palette::rule, ui::Color::rgb(0x0A162E)}) {
                    if (c == b) ++brand;
                }
            }
        }
        EXPECT_EQ(brand, 0) << page;
        EXPECT_FALSE(tester.exists(ui::testing::byType<ui::AssetImage>())) << page << " shows a picture";
        EXPECT_GT(background, samples * 7 / 10) << page << ": the backdrop picture or a fill shows";
        EXPECT_EQ(tester.pixelAt(759.5f, 539.5f), kWindow) << page;
    }
    // The colour of the outline at the left edge of `key`, halfway down.
    ui::Color leftEdge(const char* key) {
        ui::Rect r = tester.rectOf(byKey(key));
        return tester.pixelAt(r.x + 0.5f, r.y + r.height / 2);
    }
    bool showsColour(const char* key, ui::Color colour) {
        ui::Rect r = tester.rectOf(byKey(key));
        for (float y = r.y + 2; y < r.bottom() - 2; y += 0.5f)
            for (float x = r.x + 2; x < r.right() - 2; x += 0.5f)
                if (tester.pixelAt(x, y) == colour) return true;
        return false;
    }

    ScopedHighContrast _highContrast;
};

TEST_P(HighContrastPages, EveryPageDrawsInTheSystemColours) {
    mountWizard();
    check("welcome");
    EXPECT_EQ(leftEdge("install"), kText);
    EXPECT_EQ(leftEdge("cancel"), kText);
    go(kDetailsPath);
    check("details");
    // The domain field has the focus; Next is disabled and still a button.
    EXPECT_EQ(leftEdge("domain"), kHighlight);
    EXPECT_EQ(leftEdge("key"), kText);
    EXPECT_EQ(leftEdge("next"), kGray);
    EXPECT_TRUE(showsColour("next", kGray));
    // From the keyboard, the ring around the focused button is drawn in the
    // highlight colour.
    ui::Rect back = tester.rectOf(byKey("back"));
    for (int i = 0; i < 8 && !(tester.focused() && tester.focused()->globalRect() == back); ++i) {
        tester.pressKey(ui::KeyCode::tab);
    }
    tester.pumpAndSettle();
    EXPECT_EQ(tester.pixelAt(back.x - 2.5f, back.y + back.height / 2), kHighlight) << "focus ring on Back";
    check("details_focus");
}

TEST_P(HighContrastPages, ProgressAndFinishDrawInTheSystemColours) {
    auto& installer = mountWizardWith({.phase = InstallPhase::running,
                                       .log = sampleLog(),
                                       .progress = 0.52,
                                       .statusText = "Starting the KavroProxy service"});
    go(kProgressPath);
    check("progress");
    EXPECT_EQ(leftEdge("cancel"), kGray);
    EXPECT_TRUE(tester.exists(byText("[OK] Payload copied to C:\\KavroProxy")));
    installer.publish({.phase = InstallPhase::success, .progress = 1.0, .statusText = "Installation complete"});
    go(kFinishPath);
    check("finish_success");
    EXPECT_EQ(leftEdge("finish"), kText);
    installer.publish({.phase = InstallPhase::failure,
                       .progress = 0.4,
                       .statusText = "Installation failed",
                       .errorMessage = "The KavroProxy service was installed but did not start (exit code 1067).",
                       .exitCode = 1});
    go(kFinishPath);
    check("finish_failure");
    EXPECT_TRUE(showsColour("message", kText));
}

INSTANTIATE_TEST_SUITE_P(Dpi, HighContrastPages, ::testing::Values(96.0f, 144.0f));

// The setting itself: turned on, the system's colours are read; turned off,
// nothing is.
TEST(HighContrastSetting, TheSystemSettingIsRead) {
    HIGHCONTRASTW old{sizeof old};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof old, &old, 0));
    HIGHCONTRASTW on{sizeof on, old.dwFlags | HCF_HIGHCONTRASTON, nullptr};
    BOOL set = SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof on, &on, 0);
    HIGHCONTRASTW now{sizeof now};
    SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof now, &now, 0);
    std::optional<ui::SystemColors> read = ui::highContrastColors();
    HIGHCONTRASTW off{sizeof off, old.dwFlags & ~DWORD(HCF_HIGHCONTRASTON), nullptr};
    SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof off, &off, 0);
    if (!(now.dwFlags & HCF_HIGHCONTRASTON)) {
        GTEST_SKIP() << "Wine does not keep high contrast on (SPI_SETHIGHCONTRAST returned " << set
                     << ", SPI_GETHIGHCONTRAST then reports flags " << now.dwFlags << ")";
    }
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->window, ui::Color::rgb(GetRValue(GetSysColor(COLOR_WINDOW)) << 16 |
                                           GetGValue(GetSysColor(COLOR_WINDOW)) << 8 | GetBValue(GetSysColor(COLOR_WINDOW))));
    EXPECT_FALSE(ui::highContrastColors().has_value());
}

}  // namespace
}  // namespace kavro

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "wizard_test_support.h"

// The keys of every page as Windows dialogs have them: Enter presses the
// page's default button and Escape its "Cancel" or "Close", wherever the
// focus is, and where the focus is when a page appears.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using ui::KeyCode;
using ui::testing::byKey;

constexpr char kDomain[] = "acme.pbx.kavro.example";
constexpr char kKey[] = "kv-9f3c-77ab-e2e1-4d0f";

enum class Page { welcome, detailsEmpty, detailsFilled, progress, success, failure };

InstallState stateFor(Page page) {
    switch (page) {
        case Page::progress:
            return {.phase = InstallPhase::running, .progress = 0.3, .statusText = "Configuring Kavro Proxy"};
        case Page::success:
            return {.phase = InstallPhase::success, .progress = 1.0, .statusText = "Installation complete", .exitCode = 0};
        case Page::failure:
            return {.phase = InstallPhase::failure,
                    .progress = 0.4,
                    .statusText = "Installation failed",
                    .errorMessage = "The service did not start.",
                    .exitCode = 1};
        default: return {};
    }
}

class PageKeys : public testing::WizardTest {
protected:
    void show(Page page) {
        mountWizardWith(stateFor(page));
        switch (page) {
            case Page::welcome: break;
            case Page::detailsEmpty: go(kDetailsPath); break;
            case Page::detailsFilled:
                go(kDetailsPath);
                tester.typeText(kDomain);
                tester.find(byKey("key")).requestFocus();
                tester.typeText(kKey);
                tester.pump();
                break;
            case Page::progress: go(kProgressPath); break;
            case Page::success:
            case Page::failure: go(kFinishPath); break;
        }
    }
    ui::Element* keyed(const char* key) { return &tester.find(byKey(key)); }
    // Whether a focus ring is drawn just above the button (the bar's fill
    // there otherwise).
    bool ringAbove(const char* key) {
        ui::Rect r = tester.rectOf(byKey(key));
        return tester.pixelAt(r.center().x, r.y - 2) != palette::buttonBarFill;
    }
};

struct KeyCase {
    const char* name;
    Page page;
    // The control focused before the key ("" leaves the focus where the
    // page put it, "-" takes it away).
    const char* focus;
    KeyCode key;
    const char* location;  // where the wizard is afterwards
    std::vector<int> exits;  // exit codes asked for
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class EnterAndEscape : public PageKeys, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EnterAndEscape, PressTheDefaultOrTheCancelButtonWhereTheyMay) {
    const KeyCase& c = GetParam();
    show(c.page);
    if (std::string(c.focus) == "-") {
        tester.pipeline().clearFocus();
    } else if (*c.focus) {
        keyed(c.focus)->requestFocus();
    }
    tester.pressKey(c.key);
    tester.pumpAndSettle();
    EXPECT_EQ(location(), c.location);
    EXPECT_EQ(exitCodes, c.exits);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, EnterAndEscape,
    ::testing::Values(
        KeyCase{"welcome: Enter installs", Page::welcome, "", KeyCode::enter, kDetailsPath, {}},
        KeyCase{"welcome: Escape cancels", Page::welcome, "", KeyCode::escape, kWelcomePath, {1}},
        KeyCase{"welcome: Enter on Cancel presses Cancel", Page::welcome, "cancel", KeyCode::enter, kWelcomePath, {1}},
        KeyCase{"details: Enter in the empty domain field", Page::detailsEmpty, "", KeyCode::enter, kDetailsPath, {}},
        KeyCase{"details: Enter in the domain field submits nothing", Page::detailsFilled, "domain", KeyCode::enter,
                kDetailsPath, {}},
        KeyCase{"details: Enter in the key field submits nothing", Page::detailsFilled, "key", KeyCode::enter,
                kDetailsPath, {}},
        KeyCase{"details: Enter with nothing focused presses Next", Page::detailsFilled, "-", KeyCode::enter,
                kProgressPath, {}},
        KeyCase{"details: Enter while Next is disabled", Page::detailsEmpty, "-", KeyCode::enter, kDetailsPath, {}},
        KeyCase{"details: Enter on Next", Page::detailsFilled, "next", KeyCode::enter, kProgressPath, {}},
        KeyCase{"details: Enter on Back", Page::detailsFilled, "back", KeyCode::enter, kWelcomePath, {}},
        KeyCase{"details: Escape in a field cancels", Page::detailsFilled, "domain", KeyCode::escape, kDetailsPath, {1}},
        KeyCase{"progress: Escape does nothing", Page::progress, "", KeyCode::escape, kProgressPath, {}},
        KeyCase{"progress: Enter does nothing", Page::progress, "-", KeyCode::enter, kProgressPath, {}},
        KeyCase{"success: Enter finishes", Page::success, "", KeyCode::enter, kFinishPath, {0}},
        KeyCase{"success: Escape does nothing", Page::success, "", KeyCode::escape, kFinishPath, {}},
        KeyCase{"failure: Enter closes", Page::failure, "", KeyCode::enter, kFinishPath, {1}},
        KeyCase{"failure: Escape closes", Page::failure, "", KeyCode::escape, kFinishPath, {1}},
        KeyCase{"failure: Escape on Back closes", Page::failure, "back", KeyCode::escape, kFinishPath, {1}},
        KeyCase{"failure: Enter on Back goes back", Page::failure, "back", KeyCode::enter, kDetailsPath, {}}));

struct Shown {
    Page page;
    const char* focused;  // nullptr: nothing
};

void PrintTo(const Shown& c, std::ostream* out) { *out << "page " << static_cast<int>(c.page); }

class FocusOnShow : public PageKeys, public ::testing::WithParamInterface<Shown> {};

TEST_P(FocusOnShow, IsWhereAKeyboardUserExpects) {
    show(GetParam().page);
    EXPECT_EQ(tester.focused(), GetParam().focused ? keyed(GetParam().focused) : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pages, FocusOnShow,
                         ::testing::Values(Shown{Page::welcome, "install"}, Shown{Page::detailsEmpty, "domain"},
                                           Shown{Page::progress, nullptr}, Shown{Page::success, "finish"},
                                           Shown{Page::failure, "close"}));

TEST_F(PageKeys, TheFocusRingShowsFromTheFirstKeyOnAsWindowsShowsKeyboardCues) {
    show(Page::success);  // the state the finish page shows later
    router.go(kWelcomePath);
    tester.pumpAndSettle();
    EXPECT_EQ(tester.focused(), keyed("install"));
    EXPECT_FALSE(ringAbove("install")) << "no ring for someone who has only used the mouse";
    tester.pressKey(static_cast<KeyCode>(0x10));  // Shift alone
    tester.pump();
    EXPECT_FALSE(ringAbove("install"));
    tester.pressKey(KeyCode::left);
    tester.pump();
    EXPECT_TRUE(ringAbove("install"));

    // From then on a page's default button shows its ring as it appears.
    go(kFinishPath);
    EXPECT_EQ(tester.focused(), keyed("finish"));
    EXPECT_TRUE(ringAbove("finish"));
}

}  // namespace
}  // namespace kavro

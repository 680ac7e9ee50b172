#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/theme/app_theme.h"
#include "features/installer/presentation/components/kavro_backdrop.h"
#include "features/installer/presentation/components/wizard_scaffold.h"
#include "features/installer/presentation/screens/welcome_screen.h"
#include "ui/layout/box.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"
#include "ui/channels/messenger.h"
#include "ui/channels/method_channel.h"
#include "window_control/protocol.h"
#include "wizard_test_support.h"

// The shell, the theme as the widgets show it, the frame of the inner pages,
// the brand artwork, and the welcome page.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using testing::WizardTest;
using ui::Color;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::WidgetTester;

bool closeTo(Color a, Color b, int tolerance = 3) {
    return std::abs(a.r() - b.r()) <= tolerance && std::abs(a.g() - b.g()) <= tolerance &&
           std::abs(a.b() - b.b()) <= tolerance;
}

// Colours that differ from what was asked in this way print well.
::testing::AssertionResult sameColor(Color actual, Color expected, int tolerance = 3) {
    if (closeTo(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    char text[64];
    std::snprintf(text, sizeof text, "got #%02X%02X%02X, expected #%02X%02X%02X", actual.r(), actual.g(), actual.b(),
                  expected.r(), expected.g(), expected.b());
    return ::testing::AssertionFailure() << text;
}

ui::Widget themed(ui::Widget child) { return ui::Theme{KavroTheme::build(), std::move(child)}; }

TEST_F(WizardTest, StartsOnTheWelcomePage) {
    mountWizard();
    EXPECT_EQ(location(), kWelcomePath);
    EXPECT_TRUE(tester.exists(byText("Welcome to the Kavro Tunnel\nGateway Installer")));
    EXPECT_TRUE(tester.exists(byKey("install")));
}

TEST(Shell, PaintsThePageBackgroundAndSetsTextInTheThemeColour) {
    ui::Router bare({{kWelcomePath, [] { return ui::Widget(ui::Align{ui::Alignment::topLeft(), ui::Text{"IIIIIIII"}}); }}});
    // At three times the pixel density the stems of the I are several
    // pixels wide, so their middle is the text colour itself.
    WidgetTester t({.dpi = 288});
    t.mount(KavroInstallerApp{.router = &bare});
    EXPECT_EQ(t.pixelAt(700, 500), Color::argb(0xFF0A162E));
    const auto& theme = ui::themeOf(t.find(byText("IIIIIIII")));
    EXPECT_EQ(theme.bodyMedium().family, "Segoe UI");
    ui::Rect r = t.rectOf(byText("IIIIIIII"));
    int best = 0;
    Color brightest{};
    for (float y = r.y; y < r.bottom(); y += 0.25f) {
        for (float x = r.x; x < r.right(); x += 0.25f) {
            Color c = t.pixelAt(x, y);
            if (c.r() + c.g() + c.b() > best) best = c.r() + c.g() + c.b(), brightest = c;
        }
    }
    EXPECT_TRUE(sameColor(brightest, Color::argb(0xFFF2F6FC), 4));
}

TEST_F(WizardTest, FilledButtonsShowTheirStateColoursAndADisabledOneIgnoresHover) {
    mountWizard();
    ui::Rect install = tester.rectOf(byKey("install"));
    ui::Point inside{install.x + 6, install.y + 6};
    tester.moveOut();
    EXPECT_TRUE(sameColor(tester.pixelAt(inside.x, inside.y), Color::argb(0xFF2D7FF9), 0));
    tester.hoverAt(inside);
    EXPECT_TRUE(sameColor(tester.pixelAt(inside.x, inside.y), Color::argb(0xFF4A93FF), 0));
    tester.pointerDown(inside);
    tester.pump();
    EXPECT_TRUE(sameColor(tester.pixelAt(inside.x, inside.y), Color::argb(0xFF1E63C9), 0));
    // Released outside: no action.
    tester.pointerUp({5, 5});
    tester.pump();
    EXPECT_EQ(location(), kWelcomePath);

    go(kDetailsPath);
    ui::Rect next = tester.rectOf(byKey("next"));
    ui::Point nextInside{next.x + 6, next.y + 6};
    EXPECT_TRUE(sameColor(tester.pixelAt(nextInside.x, nextInside.y), Color::argb(0xFF10203F), 0));
    tester.hoverAt(nextInside);
    EXPECT_TRUE(sameColor(tester.pixelAt(nextInside.x, nextInside.y), Color::argb(0xFF10203F), 0));
    // Its label is drawn in the disabled text colour: nothing inside it is
    // brighter than that.
    int brightest = 0;
    for (float y = next.y + 2; y < next.bottom() - 2; ++y) {
        for (float x = next.x + 2; x < next.right() - 2; ++x) brightest = std::max(brightest, int(tester.pixelAt(x, y).b()));
    }
    EXPECT_NEAR(brightest, 0x94, 4);
}

// The field's box is the top of its element (its message goes below it).
Color outlineAt(WidgetTester& t, const char* key, float inset) {
    ui::Rect field = t.rectOf(byKey(key));
    return t.pixelAt(field.x + inset, field.y + 20);
}

TEST_F(WizardTest, InputOutlinesFollowFocusAndErrors) {
    mountWizard();
    go(kDetailsPath);
    const Color fill = Color::argb(0xFF0C1A36);
    // The domain field has the focus: 2 pixels of primary.
    EXPECT_TRUE(sameColor(outlineAt(tester, "domain", 0.5f), Color::argb(0xFF2D7FF9), 0));
    EXPECT_TRUE(sameColor(outlineAt(tester, "domain", 1.5f), Color::argb(0xFF2D7FF9), 0));
    EXPECT_TRUE(sameColor(outlineAt(tester, "domain", 2.5f), fill, 0));
    // The key field is neither: 1 pixel of the rule colour.
    EXPECT_TRUE(sameColor(outlineAt(tester, "key", 0.5f), Color::argb(0xFF22355C), 0));
    EXPECT_TRUE(sameColor(outlineAt(tester, "key", 1.5f), fill, 0));
    // In error and focused: 2 pixels of red.
    tester.tap(byKey("key"));
    tester.typeText("short");
    tester.pump();
    EXPECT_TRUE(sameColor(outlineAt(tester, "key", 0.5f), Color::argb(0xFFE5484D), 0));
    EXPECT_TRUE(sameColor(outlineAt(tester, "key", 1.5f), Color::argb(0xFFE5484D), 0));
    // In error without the focus: 1 pixel of red, and the message in red at 12.
    tester.tap(byKey("domain"));
    tester.pump();
    EXPECT_TRUE(sameColor(outlineAt(tester, "key", 0.5f), Color::argb(0xFFE5484D), 0));
    EXPECT_TRUE(sameColor(outlineAt(tester, "key", 1.5f), fill, 0));
    auto message = InstallConfig::validateAuthKey("short").value();
    const auto& errorStyle = ui::themeOf(tester.find(byText(message))).data.inputDecoration.errorStyle.value();
    EXPECT_EQ(errorStyle.color, Color::argb(0xFFE5484D));
    EXPECT_EQ(errorStyle.size, 12);
}

// --- the frame ---

class Frame : public ::testing::TestWithParam<float> {
protected:
    void SetUp() override { testing::useDistributionAssets(); }
};

TEST_P(Frame, HeaderAndButtonBarHaveTheirRulesFillsAndGradient) {
    WidgetTester t({.dpi = GetParam()});
    t.mount(themed(WizardScaffold{.title = "Title", .subtitle = "Subtitle", .body = ui::SizedBox{}, .actions = {}}));
    float scale = GetParam() / 96;
    auto px = [&](float logical) { return int(std::lround(logical * scale)); };
    // The header's rule is its last row; the bar's is its first.
    EXPECT_EQ(t.physicalPixel(10, px(64) - 1), palette::rule);
    EXPECT_EQ(t.physicalPixel(10, px(64) - 1 - px(1)), palette::headerFill);
    EXPECT_EQ(t.physicalPixel(10, px(480)), palette::rule);
    EXPECT_EQ(t.physicalPixel(10, px(481)), palette::buttonBarFill);
    EXPECT_EQ(t.physicalPixel(px(760) - 1, t.surface().pixelHeight() - 1), palette::buttonBarFill);
    // The strip: header fill at its left edge, accent at its right edge.
    EXPECT_TRUE(sameColor(t.physicalPixel(px(688), px(20)), palette::headerFill));
    EXPECT_TRUE(sameColor(t.physicalPixel(px(760) - 1, px(20)), palette::accent));
    // Title and subtitle sit left in the header, 24 pixels in.
    EXPECT_EQ(t.rectOf(byText("Title")).x, 24);
    EXPECT_EQ(t.rectOf(byText("Subtitle")).x, 24);
    EXPECT_EQ(t.rectOf(byText("Subtitle")).y, t.rectOf(byText("Title")).bottom() + 2);
}

INSTANTIATE_TEST_SUITE_P(Dpi, Frame, ::testing::Values(96.0f, 144.0f));

TEST(FrameButtons, PackAgainstTheRightEdgeTwelvePixelsApart) {
    for (int count : {1, 3}) {
        std::vector<ui::Widget> actions;
        for (int i = 0; i < count; ++i) {
            actions.push_back(ui::Keyed{std::to_string(i), ui::OutlinedButton{"Button " + std::to_string(i), [] {}}});
        }
        WidgetTester t;
        t.mount(themed(WizardScaffold{.title = "T", .subtitle = "S", .actions = actions}));
        SCOPED_TRACE(count);
        ui::Rect last = t.rectOf(byKey(std::to_string(count - 1)));
        EXPECT_EQ(last.right(), 760 - 16);
        EXPECT_FLOAT_EQ(last.y + last.height / 2, 480 + 30);
        EXPECT_GE(last.height, 36);
        for (int i = 1; i < count; ++i) {
            EXPECT_EQ(t.rectOf(byKey(std::to_string(i))).x - t.rectOf(byKey(std::to_string(i - 1))).right(), 12);
        }
    }
}

// The backdrop is scaled uniformly to cover and cropped around its centre:
// at scale 1 (an area as high, or as wide, as the 1600 × 1040 picture) every
// pixel is the picture's own pixel at the centred position.
TEST(Backdrop, CoversTallAndWideAreasByCroppingNeverByStretching) {
    testing::useDistributionAssets();
    WidgetTester whole({.size = {1600, 1040}});
    whole.mount(KavroBackdrop{});
    WidgetTester tall({.size = {100, 1040}});
    tall.mount(KavroBackdrop{});
    WidgetTester wide({.size = {1600, 200}});
    wide.mount(KavroBackdrop{});
    for (int y : {0, 300, 777, 1039}) {
        for (int x : {0, 50, 99}) EXPECT_TRUE(sameColor(tall.physicalPixel(x, y), whole.physicalPixel(750 + x, y), 2));
    }
    for (int y : {0, 100, 199}) {
        for (int x : {0, 800, 1599}) EXPECT_TRUE(sameColor(wide.physicalPixel(x, y), whole.physicalPixel(x, 420 + y), 2));
    }
}

TEST(Wordmark, TheAccentCoversExactlyTheLastLetter) {
    WidgetTester t;
    t.mount(themed(ui::Align{ui::Alignment::topLeft(), ui::Keyed{"mark", KavroWordmark{}}}));
    ui::Rect r = t.rectOf(byKey("mark"));
    float lightRight = -1, accentLeft = 1e9, accentRight = -1;
    for (float y = r.y; y < r.bottom(); ++y) {
        for (float x = r.x; x < r.right(); ++x) {
            Color c = t.pixelAt(x + 0.5f, y + 0.5f);
            if (closeTo(c, palette::lightText, 10)) lightRight = std::max(lightRight, x);
            if (closeTo(c, palette::accent, 10)) accentLeft = std::min(accentLeft, x), accentRight = std::max(accentRight, x);
        }
    }
    ASSERT_GE(lightRight, 0) << "no light letters";
    ASSERT_GE(accentRight, 0) << "no accent letter";
    EXPECT_GT(accentLeft, lightRight);
    // One letter of 34 pixels: about 20 pixels wide, not two letters.
    EXPECT_LT(accentRight - accentLeft, 26);
}

// --- the welcome page ---

TEST_F(WizardTest, InstallShowsTheDetailsPageEmptyWithTheDomainFieldFocused) {
    mountWizard();
    tester.tap(byKey("install"));
    tester.pumpAndSettle();
    EXPECT_EQ(location(), kDetailsPath);
    EXPECT_EQ(tester.focused(), &tester.find(byKey("domain")));
    tester.typeText("acme");
    EXPECT_EQ(tester.find(byKey("domain")).shownText(), "acme");
    EXPECT_EQ(tester.find(byKey("key")).shownText(), "");
}

TEST_F(WizardTest, CancelOnTheWelcomePageEndsWithOne) {
    mountWizard();
    tester.tap(byKey("cancel"));
    tester.pumpAndSettle();
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_EQ(location(), kWelcomePath);
}

TEST_F(WizardTest, BackFromTheDetailsPageShowsTheWelcomePageAgain) {
    mountWizard();
    tester.tap(byKey("install"));
    tester.pumpAndSettle();
    tester.tap(byKey("back"));
    tester.pumpAndSettle();
    EXPECT_EQ(location(), kWelcomePath);
    EXPECT_TRUE(tester.exists(byText("Welcome to the Kavro Tunnel\nGateway Installer")));
    EXPECT_TRUE(tester.exists(byText(kSlogan)));
}

TEST_F(WizardTest, TheWelcomeLayoutSplitsTheRowFiveToFour) {
    mountWizard();
    // 760 − 2 × 48 − 32 = 632 pixels shared 5:4; the hero tiles are 220 wide
    // and centred on the right-hand part.
    ui::Rect heading = tester.rectOf(byText("Welcome to the Kavro Tunnel\nGateway Installer"));
    EXPECT_EQ(heading.x, 48);
    float heroLeft = 48 + 632.0f * 5 / 9 + 32;
    float heroCentre = heroLeft + 632.0f * 4 / 9 / 2;
    ui::Rect phones = tester.rectOf(byText("IP Phones"));
    ui::Rect cloud = tester.rectOf(byText("Kavro Cloud PBX"));
    // Both labels start at the same place: the tiles are centred in one column.
    EXPECT_EQ(phones.x, cloud.x);
    EXPECT_NEAR(phones.x - 16 - 20 - 12 + 110, heroCentre, 1);
}

}  // namespace
}  // namespace kavro

// --- what closing the window means ---

namespace kavro {
namespace {

using Calls = std::vector<std::string>;
using testing::ScriptedInstaller;

// Plays the window-control plug-in and a user: records what the application
// tells it about closing the window and about its taskbar button, and
// closes the window each time the application says whether it may close.
// `exitCode` is the code the last of those closes ended the process with;
// a refused close leaves it as it was.
class RecordedWindowControl {
public:
    RecordedWindowControl() : _previousExit(ui::setExitHandler([this](int code) {
          exitCode = code;
          exits.push_back(code);
      })) {
        ui::Messenger::setCurrent(&_messenger);
        _channel.setMethodHandler([this](const ui::MethodCall& call, ui::MethodResult result) {
            if (call.method == window_control::protocol::kSetClosable) {
                const ui::Value* value = call.arguments.find("value");
                if (value && value->asBool()) closable = *value->asBool();
                ++calls;
                ui::spawn(_application.invoke(window_control::protocol::kCloseRequested));
            } else if (call.method == window_control::protocol::kSetTaskbarProgress) {
                std::ostringstream text;
                const ui::Value* state = call.arguments.find("state");
                text << (state && state->asString() ? *state->asString() : "?");
                const ui::Value* value = call.arguments.find("value");
                double storage = 0;
                if (value && value->asNumber(storage)) text << " " << *value->asNumber(storage);
                taskbar.push_back(text.str());
            }
            result.success();
        });
    }
    ~RecordedWindowControl() {
        ui::Messenger::setCurrent(nullptr);
        ui::setExitHandler(std::move(_previousExit));
    }

    // The taskbar progress sent since the last look, as "normal 0.5".
    std::vector<std::string> takeTaskbar() { return std::exchange(taskbar, {}); }

    std::optional<int> exitCode;
    // Every code a close ended the process with, in order.
    std::vector<int> exits;
    std::optional<bool> closable;
    int calls = 0;
    std::vector<std::string> taskbar;

private:
    std::function<void(int)> _previousExit;
    ui::Messenger _messenger;
    ui::MethodChannel _channel{window_control::protocol::kChannel, &_messenger};
    ui::MethodChannel _application{window_control::protocol::kApplicationChannel, &_messenger};
};

TEST_F(WizardTest, ClosingTheWindowEndsWithOneUntilSuccessAndIsRefusedWhileInstalling) {
    RecordedWindowControl window;
    service->keepOpen = true;
    mountWizard();
    EXPECT_EQ(window.exitCode, 1);
    EXPECT_EQ(window.closable, true);

    go(kDetailsPath);
    tester.typeText("acme.pbx.kavro.example");
    tester.tap(byKey("key"));
    tester.typeText("0123456789abcdef");
    tester.tap(byKey("next"));
    tester.pump(1s);
    EXPECT_EQ(window.closable, false);
    EXPECT_EQ(window.exitCode, 1);
    EXPECT_EQ(window.exits, (std::vector<int>{1})) << "a close while installing ends nothing";

    // Lines while running change nothing that closing means: nothing is sent.
    int calls = window.calls;
    service->runController.add(InstallOutputLine{"[INFO] one"});
    service->runController.add(InstallOutputLine{"[OK] two"});
    tester.pump(100ms);
    EXPECT_EQ(window.calls, calls);

    service->runController.add(InstallFinished{0});
    service->runController.close();
    tester.pump(100ms);
    EXPECT_EQ(window.closable, true);
    EXPECT_EQ(window.exitCode, 0);
    EXPECT_EQ(window.exits, (std::vector<int>{1, 0}));
}

// The taskbar button follows the installation: the progress while it runs,
// the error colour from a failure until Back resets it, and nothing again
// once a success has reached the finish page. Only changes are sent.
TEST_F(WizardTest, TheTaskbarButtonShowsTheProgressAndKeepsAFailureUntilBack) {
    RecordedWindowControl window;
    ScriptedInstaller& installer = mountWizardWith({});
    go(kProgressPath);
    EXPECT_EQ(window.takeTaskbar(), Calls{}) << "nothing before an installation";

    InstallState staging{.phase = InstallPhase::staging, .progress = 0.05, .statusText = "Copying files…"};
    InstallState running = staging.copyWith("Configuring", {.phase = InstallPhase::running, .progress = 0.1});
    InstallState plainLine = running.copyWith("Configuring", {.log = running.log.append({"net: done"})});
    InstallState half = plainLine.copyWith("Half", {.progress = 0.5});
    InstallState failed =
        half.copyWith("Installation failed", {.phase = InstallPhase::failure, .errorMessage = "boom"});
    struct Step {
        const char* what;
        const InstallState& state;
        Calls sent;
    };
    const Step steps[] = {
        {"staging", staging, {"normal 0.05"}},
        {"running", running, {"normal 0.1"}},
        {"a line that moves nothing", plainLine, {}},
        {"a line that moves the bar", half, {"normal 0.5"}},
        {"failure", failed, {"error 0.5"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        installer.publish(step.state);
        tester.pump();
        EXPECT_EQ(window.takeTaskbar(), step.sent);
    }

    tester.pumpAndSettle();
    ASSERT_EQ(location(), kFinishPath);
    EXPECT_EQ(window.takeTaskbar(), Calls{}) << "the failure stays on the button on the finish page";
    tester.tap(byKey("back"));
    tester.pumpAndSettle();
    EXPECT_EQ(location(), kDetailsPath);
    EXPECT_EQ(window.takeTaskbar(), Calls{"none"});
}

TEST_F(WizardTest, TheTaskbarButtonShowsTheFullBarWhileTheProgressPageDoesAfterSuccess) {
    RecordedWindowControl window;
    service->keepOpen = true;
    mountWizard();
    struct Step {
        const char* what;
        std::function<void()> act;
        Calls sent;
    };
    const Step steps[] = {
        {"next on the details page",
         [&] {
             go(kDetailsPath);
             tester.typeText("acme.pbx.kavro.example");
             tester.tap(byKey("key"));
             tester.typeText("0123456789abcdef");
             tester.tap(byKey("next"));
             tester.pump();
         },
         {"normal 0.05"}},
        {"staged", [&] { tester.pump(1s); }, {"normal 0.1"}},
        {"a tagged line", [&] { service->runController.add(InstallOutputLine{"[INFO] one"}); }, {"normal 0.16"}},
        {"a plain line", [&] { service->runController.add(InstallOutputLine{"plain"}); }, {}},
        {"success",
         [&] {
             service->runController.add(InstallFinished{0});
             service->runController.close();
         },
         {"normal 1"}},
        // Every step ends with 100 ms more: this one ends 1.9 s after the success.
        {"the progress page still shows", [&] { tester.pump(1700ms); }, {}},
        {"the finish page", [&] { tester.pump(200ms); }, {"none"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        tester.pump(100ms);
        EXPECT_EQ(window.takeTaskbar(), step.sent);
    }
    EXPECT_EQ(location(), kFinishPath);
}

}  // namespace
}  // namespace kavro

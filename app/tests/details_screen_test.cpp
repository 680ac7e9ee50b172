#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/installer/domain/install_config.h"
#include "features/installer/presentation/screens/details_screen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text_field.h"
#include "wizard_test_support.h"

// The details page: validation as the user types, the eye button, and
// starting exactly one installation with the trimmed values.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using ui::testing::byKey;
using ui::testing::byText;

const std::string validDomain = "acme.pbx.kavro.example";
const std::string validKey = "Xk9-0123456789abcdef";

class DetailsTest : public testing::WizardTest {
protected:
    // The page is reached through the Install button, and pumpAndSettle lets the page change end,
    // so that later taps meet the details page alone.
    void SetUp() override {
        WizardTest::SetUp();
        mountWizard();
        tester.tap(byKey("install"));
        tester.pumpAndSettle();
    }
    bool nextEnabled() { return tester.find(byKey("next")).widgetAs<ui::FilledButton>().enabled; }
    // The tap gives the field the focus, since typeText names no field and writes to the focused
    // one.
    void typeInto(const char* field, const std::string& text) {
        tester.tap(byKey(field));
        tester.typeText(text);
        tester.pump();
    }
    // `message` must hold a text: value() throws std::bad_optional_access when the validator
    // accepted the input. A test that passes valid input by mistake therefore fails, even where it
    // expects false.
    bool showsMessage(const std::optional<std::string>& message) { return tester.exists(byText(message.value())); }
};

TEST_F(DetailsTest, StartsEmptyWithoutMessagesAndNextDisabled) {
    EXPECT_FALSE(nextEnabled());
    // The validators do have a message for empty input; the page must hold it back until the field
    // has been edited.
    EXPECT_FALSE(showsMessage(InstallConfig::validateDomain("")));
    EXPECT_FALSE(showsMessage(InstallConfig::validateAuthKey("")));
    EXPECT_TRUE(tester.exists(byText("PBX Domain (e.g. acme.pbx.kavro.example):")));
    EXPECT_TRUE(tester.exists(byText("Tunnel Auth Key:")));
    // Clicking Next does nothing while it is disabled.
    tester.tap(byKey("next"));
    tester.pumpAndSettle();
    EXPECT_EQ(location(), kDetailsPath);
    EXPECT_EQ(service->stagings, 0);
}

TEST_F(DetailsTest, AnEmptiedDomainShowsItsMessageWhileTheUntouchedKeyShowsNone) {
    // No tap comes first, so the test also relies on the domain field having the focus when the
    // page opens.
    tester.typeText("a");
    tester.pressKey(ui::KeyCode::backspace);
    tester.pump();
    EXPECT_TRUE(showsMessage(InstallConfig::validateDomain("")));
    EXPECT_FALSE(showsMessage(InstallConfig::validateAuthKey("")));
    EXPECT_FALSE(nextEnabled());
}

TEST_F(DetailsTest, NextFollowsBothFieldsKeystrokeByKeystroke) {
    typeInto("domain", validDomain);
    EXPECT_FALSE(nextEnabled());
    typeInto("key", "short");
    EXPECT_TRUE(showsMessage(InstallConfig::validateAuthKey("short")));
    EXPECT_FALSE(nextEnabled());
    tester.typeText("-and-long-enough");
    tester.pump();
    // `short` only supplies the message to look for; the field now holds `short-and-long-enough`,
    // 21 characters.
    EXPECT_FALSE(showsMessage(InstallConfig::validateAuthKey("short")));
    EXPECT_TRUE(nextEnabled());
    tester.tap(byKey("domain"));
    // The tap may set the caret anywhere in the text, so End moves it behind the last character.
    // The dot then gives `acme.pbx.kavro.example.`, which the domain rules reject.
    tester.pressKey(ui::KeyCode::end);
    tester.typeText(".");
    tester.pump();
    EXPECT_TRUE(showsMessage(InstallConfig::validateDomain(validDomain + ".")));
    EXPECT_FALSE(nextEnabled());
}

TEST_F(DetailsTest, TheEyeButtonRevealsAndHidesTheKeyWithoutChangingValidityOrFocus) {
    typeInto("domain", validDomain);
    typeInto("key", validKey);
    // Finds the button again at each call, so the icon read is that of the current widget and not
    // of one from before a rebuild.
    auto eyeIcon = [&] { return tester.find(byKey("eye")).widgetAs<ui::IconButton>().icon; };
    EXPECT_NE(tester.find(byKey("key")).shownText(), validKey);
    EXPECT_EQ(eyeIcon(), ui::IconKind::visibilityOff);
    ASSERT_TRUE(nextEnabled());

    tester.tap(byKey("eye"));
    tester.pump();
    EXPECT_EQ(tester.find(byKey("key")).shownText(), validKey);
    EXPECT_EQ(eyeIcon(), ui::IconKind::visibility);
    EXPECT_TRUE(nextEnabled());
    // The click left the caret in the key field: typing goes on there.
    EXPECT_EQ(tester.focused(), &tester.find(byKey("key")));
    tester.typeText("Z");
    tester.pump();
    EXPECT_EQ(tester.find(byKey("key")).shownText(), validKey + "Z");

    tester.tap(byKey("eye"));
    tester.pump();
    EXPECT_NE(tester.find(byKey("key")).shownText(), validKey + "Z");
    EXPECT_EQ(eyeIcon(), ui::IconKind::visibilityOff);
    EXPECT_TRUE(nextEnabled());
}

TEST_F(DetailsTest, TheKeyboardStillReachesTheEyeButton) {
    typeInto("key", validKey);
    tester.pressKey(ui::KeyCode::tab);
    EXPECT_EQ(tester.focused(), &tester.find(byKey("eye")));
    tester.pressKey(ui::KeyCode::space);
    tester.pump();
    EXPECT_EQ(tester.find(byKey("key")).shownText(), validKey);
}

TEST_F(DetailsTest, NextStartsExactlyOneInstallationWithTrimmedValuesAndShowsProgressAtOnce) {
    // Keeps the run open, so that the progress page is still up when the second click lands;
    // closing runController at the end lets the run finish.
    service->keepOpen = true;
    typeInto("domain", "  " + validDomain + "\t");
    typeInto("key", " " + validKey + "  ");
    ASSERT_TRUE(nextEnabled());
    // Measured before the click, because the second click needs the same spot once the page has
    // begun to leave.
    ui::Rect next = tester.rectOf(byKey("next"));
    ui::Point onNext{next.x + next.width / 2, next.y + next.height / 2};
    tester.tapAt(onNext);
    // Before any time passes: the staging state and the progress page.
    EXPECT_EQ(state().phase, InstallPhase::staging);
    tester.pump();
    EXPECT_EQ(location(), kProgressPath);
    EXPECT_TRUE(tester.exists(byText("Copying files…")));
    // A second click where Next was finds the page that is leaving, which
    // takes no input: nothing more happens.
    tester.tapAt(onNext);
    tester.pump(1s);
    EXPECT_EQ(service->stagings, 1);
    EXPECT_EQ(service->runs, 1);
    ASSERT_TRUE(service->lastConfig.has_value());
    EXPECT_EQ(*service->lastConfig, (InstallConfig{.pbxDomain = validDomain, .authKey = validKey}));
    service->runController.close();
    tester.pump(1s);
}

TEST_F(DetailsTest, BackThenInstallShowsEmptyFieldsAgain) {
    typeInto("domain", validDomain);
    typeInto("key", validKey);
    // Revealing the key first gives the icon check below its meaning: a page that kept its old
    // state would still show the key as visible.
    tester.tap(byKey("eye"));
    tester.tap(byKey("back"));
    tester.pumpAndSettle();
    tester.tap(byKey("install"));
    tester.pumpAndSettle();
    EXPECT_EQ(tester.find(byKey("domain")).shownText(), "");
    EXPECT_EQ(tester.find(byKey("key")).shownText(), "");
    EXPECT_EQ(tester.find(byKey("eye")).widgetAs<ui::IconButton>().icon, ui::IconKind::visibilityOff);
    EXPECT_FALSE(nextEnabled());
}

TEST_F(DetailsTest, CancelEndsWithOneWhateverWasTyped) {
    typeInto("domain", validDomain);
    typeInto("key", validKey);
    tester.tap(byKey("cancel"));
    // Comparing the whole list catches a second exit request as well as a wrong code.
    EXPECT_EQ(exitCodes, std::vector<int>{1});
    EXPECT_EQ(service->stagings, 0);
}

}  // namespace
}  // namespace kavro

namespace kavro {
namespace {

// How many physical pixels of the rule colour lie between the bar's fill
// and the fill of "Next", down through the middle of its top edge; -1 when
// the button's fill does not follow.
int ruleAboveNext(ui::testing::WidgetTester& t, ui::Color fill) {
    ui::Rect r = t.rectOf(ui::testing::byKey("next"));
    float scale = t.dpi() / 96;
    int x = int((r.x + r.width / 2) * scale), y = int((r.y - 3) * scale);
    while (t.physicalPixel(x, y) == palette::buttonBarFill) ++y;
    int rule = 0;
    while (t.physicalPixel(x, y + rule) == palette::rule) ++rule;
    return t.physicalPixel(x, y + rule) == fill ? rule : -1;
}

TEST_F(DetailsTest, TheDisabledNextKeepsItsShapeWithARuleColouredEdgeOnlyWhileDisabled) {
    // The disabled fill is the bar's own colour.
    ASSERT_EQ(ui::Color::argb(0xFF10203F), palette::buttonBarFill);
    EXPECT_EQ(ruleAboveNext(tester, palette::buttonBarFill), 1);
    typeInto("domain", validDomain);
    typeInto("key", validKey);
    ASSERT_TRUE(nextEnabled());
    tester.moveOut();
    tester.pump();
    EXPECT_EQ(ruleAboveNext(tester, ui::Color::argb(0xFF2D7FF9)), 0);
}

}  // namespace
}  // namespace kavro

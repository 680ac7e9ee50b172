/*
 * Checks the finish page in two ways. All tests but one mount the wizard with a ready-made
 * InstallState and jump to the page, so the outcome shown depends on that state alone; the retry
 * test lets the real controller work through scripted service events instead. The ways out are
 * observed through `exitCodes`, and the layout through rectangles and single pixels. Those figures
 * assume a window 540 high with a button bar of 60, and have to follow when either changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/installer/presentation/screens/finish_screen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/list_view.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"
#include "wizard_test_support.h"

// The finish page: both forms, the ways out, and going back to try again.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::byType;

// Builds the state that a finished run leaves behind. Any phase other than `success` is treated as
// a failure: finished(InstallPhase::failure) gives progress 0.4, exit code 1 and no error message.
InstallState finished(InstallPhase phase, std::optional<std::string> message = std::nullopt) {
    return {.phase = phase,
            .progress = phase == InstallPhase::success ? 1.0 : 0.4,
            .statusText = phase == InstallPhase::success ? "Installation complete" : "Installation failed",
            .errorMessage = std::move(message),
            .exitCode = phase == InstallPhase::success ? 0 : 1};
}

class FinishTest : public testing::WizardTest {
protected:
    // The wizard is mounted with the state before the page is opened, so the page's first build
    // already sees the outcome.
    void show(InstallState state) {
        mountWizardWith(std::move(state));
        go(kFinishPath);
    }
    // Lists the filled buttons before the outlined ones, wherever they stand on the screen. A
    // failure therefore gives `Close`, `Back` although Back stands to the left, and positions need
    // a check of their own.
    std::vector<std::string> buttons() {
        std::vector<std::string> labels;
        for (ui::Element* e : tester.findAll(byType<ui::FilledButton>())) labels.push_back(e->shownText());
        for (ui::Element* e : tester.findAll(byType<ui::OutlinedButton>())) labels.push_back(e->shownText());
        return labels;
    }
    // The cast is to a reference, so it throws std::bad_cast if the element keyed `column` is not
    // a scroll position, where a pointer cast would give null.
    ui::ScrollPosition& column() { return dynamic_cast<ui::ScrollPosition&>(tester.find(byKey("column"))); }
};

TEST_F(FinishTest, SuccessShowsTheCheckTheTextsAndOnlyFinishWhichEndsWithZero) {
    show(finished(InstallPhase::success));
    const auto& icon = tester.find(byKey("outcome")).widgetAs<ui::Icon>();
    EXPECT_EQ(icon.icon, ui::IconKind::checkCircle);
    EXPECT_EQ(icon.size, 56);
    EXPECT_EQ(icon.color, palette::success);
    EXPECT_TRUE(tester.exists(byText("Completing the Kavro Proxy Setup Wizard")));
    EXPECT_TRUE(tester.exists(byText("Setup has finished installing Kavro Proxy on your computer.\nThe tunnel service is "
                                     "running and will start automatically with Windows.\n\nClick Finish to exit Setup.")));
    // Equality with the whole list also proves that a success offers no way back.
    EXPECT_EQ(buttons(), std::vector<std::string>{"Finish"});
    tester.tap(byKey("finish"));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(FinishTest, FailureShowsTheMessageInRedAndTheSelectableLogPath) {
    show(finished(InstallPhase::failure, "[FAIL] The service did not start"));
    const auto& icon = tester.find(byKey("outcome")).widgetAs<ui::Icon>();
    EXPECT_EQ(icon.icon, ui::IconKind::errorCircle);
    EXPECT_EQ(icon.color, palette::error);
    EXPECT_TRUE(tester.exists(byText("Kavro Proxy setup did not complete")));
    const auto& message = tester.find(byKey("message")).widgetAs<ui::SelectableText>();
    EXPECT_EQ(message.text, "[FAIL] The service did not start");
    EXPECT_EQ(message.style->color, palette::error);
    EXPECT_TRUE(tester.exists(byText("For details, see the service log:")));
    const auto& path = tester.find(byKey("log path")).widgetAs<ui::SelectableText>();
    EXPECT_EQ(path.text, "C:\\KavroProxy\\logs\\service.log");
    EXPECT_EQ(path.style->family, "Cascadia Mono");
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Close", "Back"}));
    EXPECT_LT(tester.rectOf(byKey("back")).x, tester.rectOf(byKey("close")).x);

    // Both can be copied: the path with the mouse, the message from the
    // keyboard (Tab selects all of it).
    tester.doubleTap(byKey("log path"));
    // Ctrl+A selects the whole path, whatever part of it the double click marked.
    tester.pressKey(ui::KeyCode::a, ui::Modifiers::control);
    tester.pressKey(ui::KeyCode::c, ui::Modifiers::control);
    EXPECT_EQ(tester.clipboard(), std::optional<std::string>("C:\\KavroProxy\\logs\\service.log"));
    // This copy replaces the path in the clipboard, so the last check cannot pass on what the
    // first copy left there.
    tester.tap(byKey("message"));
    tester.pressKey(ui::KeyCode::a, ui::Modifiers::control);
    tester.pressKey(ui::KeyCode::c, ui::Modifiers::control);
    EXPECT_EQ(tester.clipboard(), std::optional<std::string>("[FAIL] The service did not start"));
}

TEST_F(FinishTest, FailureWithoutAMessageSaysTheErrorIsUnknown) {
    show(finished(InstallPhase::failure));
    // The state holds no message here, so the text must come from the page itself.
    EXPECT_EQ(tester.find(byKey("message")).shownText(), "An unknown error occurred.");
}

TEST_F(FinishTest, AVeryLongMessageScrollsAndNeverRunsUnderTheButtonBar) {
    // The loop adds whole sentences of 66 characters until 5000 is reached: 76 of them, 5016
    // characters.
    std::string message;
    while (message.size() < 5000) message += "The service could not be registered because something went wrong. ";
    show(finished(InstallPhase::failure, message));
    // Without an overflow the checks below would prove nothing, so the test stops here if the text
    // fits.
    ASSERT_GT(column().maxScrollExtent(), 0);
    // The column is clipped above the bar, which is drawn whole.
    for (float x : {60.0f, 200.0f, 400.0f}) {
        // The bar covers the lowest 60 units. y = 510 lies in its middle, and y = 480.5 in its
        // topmost row, where the rule is drawn; text running under the bar would change one of the
        // two colours.
        EXPECT_EQ(tester.pixelAt(x, 540 - 30), palette::buttonBarFill) << x;
        EXPECT_EQ(tester.pixelAt(x, 540 - 59.5f), palette::rule) << x;
    }
    // The wheel and the keyboard reach the end, where the log path shows.
    tester.scroll(byKey("column"), -2);
    tester.pump();
    // Any movement will do for the wheel; reaching the very end is checked with the End key below.
    EXPECT_GT(column().offset(), 0);
    // From the keyboard: the column is the first Tab stop.
    tester.pressKey(ui::KeyCode::tab);
    // End goes to the focused element, so the scroll check after it only means something if the
    // column has the focus.
    ASSERT_EQ(tester.focused(), &tester.find(byKey("column")));
    tester.pressKey(ui::KeyCode::end);
    tester.pump();
    EXPECT_EQ(column().offset(), column().maxScrollExtent());
    // The limit is 433, which keeps the path at least 47 above the bar's top edge at 480.
    EXPECT_LE(tester.rectOf(byKey("log path")).bottom(), 540 - 60 - 48 + 1);
}

TEST_F(FinishTest, CloseEndsWithOne) {
    show(finished(InstallPhase::failure, "boom"));
    tester.tap(byKey("close"));
    EXPECT_EQ(exitCodes, std::vector<int>{1});
}

// A whole retry with the real controller: a failed run, Back, a second run
// whose progress page shows only its own lines.
TEST_F(FinishTest, BackResetsAndANewRunShowsOnlyItsOwnLog) {
    // The script ends in InstallFinished with exit code 1, which is what takes the wizard from the
    // progress page to the finish page.
    service->events = {InstallOutputLine{"[INFO] first run"}, InstallOutputLine{"[FAIL] first run failed"},
                       InstallFinished{1}};
    mountWizard();
    go(kDetailsPath);
    // Expects the details page with both fields empty, because typeText does not clear a field
    // first. It is used once for each run, so the second use also depends on Back having emptied
    // the fields.
    auto fill = [&] {
        tester.tap(byKey("domain"));
        tester.typeText("acme.pbx.kavro.example");
        tester.tap(byKey("key"));
        tester.typeText("0123456789abcdef");
        tester.pump();
        tester.tap(byKey("next"));
        tester.pump();
    };
    fill();
    tester.pump(1s);
    tester.pumpAndSettle();
    ASSERT_EQ(location(), kFinishPath);
    // The controller takes the message from the failing line and drops its `[FAIL]` tag. The page
    // itself removes nothing: a state whose message has the tag is shown with it.
    EXPECT_EQ(tester.find(byKey("message")).shownText(), "first run failed");

    tester.tap(byKey("back"));
    // While the finish page fades out it keeps what it showed: it is not
    // rebuilt from the reset state.
    tester.pump(50ms);
    EXPECT_FALSE(tester.exists(byText("An unknown error occurred.")));
    tester.pumpAndSettle();
    EXPECT_EQ(location(), kDetailsPath);
    // The whole state is compared, so a log, exit code or message left over from the first run
    // would show up here.
    EXPECT_EQ(state(), InstallState{});
    EXPECT_EQ(tester.find(byKey("domain")).shownText(), "");
    EXPECT_EQ(tester.find(byKey("key")).shownText(), "");

    // There is no InstallFinished this time, and the run is kept open, so the wizard stays on the
    // progress page while its lines are checked.
    service->events = {InstallOutputLine{"[INFO] second run"}};
    service->keepOpen = true;
    fill();
    tester.pump(1s);
    EXPECT_EQ(location(), kProgressPath);
    EXPECT_TRUE(tester.exists(byText("[INFO] second run")));
    EXPECT_FALSE(tester.exists(byText("[INFO] first run")));
    // The count goes on over both runs: one for the failed run and one for the retry.
    EXPECT_EQ(service->runs, 2);
    service->runController.close();
    tester.pump(1s);
}

}  // namespace
}  // namespace kavro

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/installer/presentation/components/log_view.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/list_view.h"
#include "ui/widgets/text.h"
#include "wizard_test_support.h"

// The progress page: what it shows of the state, when it moves on, and how
// its log view follows new lines.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::byType;

InstallState running(InstallLog log = {}) {
    return {.phase = InstallPhase::running,
            .log = std::move(log),
            .progress = 0.1,
            .statusText = "Configuring Kavro Proxy and starting the service…"};
}

// Built on running() without a log, so publishing it also replaces the lines shown before with
// none. Only a failure carries an error message, and it keeps the bar at 0.1 where success fills
// it.
InstallState ended(InstallPhase phase) {
    InstallState s = running();
    return s.copyWith(phase == InstallPhase::success ? "Installation complete" : "Installation failed",
                      {.phase = phase, .progress = phase == InstallPhase::success ? 1.0 : 0.1,
                       .errorMessage = phase == InstallPhase::failure ? std::optional<std::string>("boom") : std::nullopt});
}

class ProgressTest : public testing::WizardTest {
protected:
    testing::ScriptedInstaller& show(InstallState initial) {
        auto& installer = mountWizardWith(std::move(initial));
        go(kProgressPath);
        return installer;
    }
    LogViewState& logView() { return tester.stateOf<LogViewState>(byType<ui::ListView>()); }
    bool lastLineInView() {
        auto& c = logView().scrollController();
        return c.maxScrollExtent() > 0 && c.offset() == c.maxScrollExtent();
    }
};

// Goes through the real details page instead of a scripted state. A single pump follows the tap on
// next, so the checks see the page before the run has reported anything further. The run is held
// open until the end and then closed, with a second pumped for it to wind down.
TEST_F(ProgressTest, TheFirstFrameShowsTheStagingStateThatNextStarted) {
    service->keepOpen = true;
    mountWizard();
    go(kDetailsPath);
    tester.tap(byKey("domain"));
    tester.typeText("acme.pbx.kavro.example");
    tester.tap(byKey("key"));
    tester.typeText("0123456789abcdef");
    tester.pump();
    tester.tap(byKey("next"));
    tester.pump();
    EXPECT_EQ(location(), kProgressPath);
    EXPECT_TRUE(tester.exists(byText("Copying files…")));
    EXPECT_FLOAT_EQ(tester.find(byType<ui::ProgressBar>()).widgetAs<ui::ProgressBar>().value, 0.05f);
    EXPECT_TRUE(tester.exists(byText("Installing")));
    EXPECT_TRUE(tester.exists(byText("Please wait while Setup installs Kavro Proxy on your computer.")));
    service->runController.close();
    tester.pump(1s);
}

TEST_F(ProgressTest, SuccessWaitsTwoSecondsWithTheFullBarThenShowsTheFinishPage) {
    auto& installer = show(running());
    installer.publish(ended(InstallPhase::success));
    // 1900 ms is just short of the two seconds; the 200 ms below bring the total to 2100 ms and
    // past them.
    tester.pump(1900ms);
    EXPECT_EQ(location(), kProgressPath);
    EXPECT_TRUE(tester.exists(byText("Installation complete")));
    EXPECT_FLOAT_EQ(tester.find(byType<ui::ProgressBar>()).widgetAs<ui::ProgressBar>().value, 1.0f);
    tester.pump(200ms);
    EXPECT_EQ(location(), kFinishPath);
}

TEST_F(ProgressTest, FailureShowsTheFinishPageAtOnce) {
    auto& installer = show(running());
    installer.publish(ended(InstallPhase::failure));
    tester.pump();
    EXPECT_EQ(location(), kFinishPath);
}

TEST_F(ProgressTest, ASecondTerminalStateDoesNotNavigateAgain) {
    auto& installer = show(running());
    // Both terminal states lead to the same path, so the location alone could not show a second
    // navigation; the router's generation counts it.
    auto before = router.generation();
    installer.publish(ended(InstallPhase::success));
    tester.pump(1s);
    // These arrive one second into the wait of the first success. The failure must not cut that
    // wait short, nor may the second success start another that navigates again; five more seconds
    // would bring out either.
    installer.publish(ended(InstallPhase::success));
    installer.publish(ended(InstallPhase::failure));
    tester.pump(5s);
    EXPECT_EQ(location(), kFinishPath);
    EXPECT_EQ(router.generation(), before + 1);
}

// An installation can end before the page first listens (a staging error
// that arrives while the page is being built): the page moves on all the
// same, by the same rule.
TEST_F(ProgressTest, AFailureFoundWhenThePageOpensMovesOnAtOnce) {
    mountWizardWith(ended(InstallPhase::failure));
    go(kProgressPath);
    EXPECT_EQ(location(), kFinishPath);
}

TEST_F(ProgressTest, ASuccessFoundWhenThePageOpensMovesOnAfterTwoSeconds) {
    mountWizardWith(ended(InstallPhase::success));
    router.go(kProgressPath);
    // 1500 ms lies inside the two seconds, and the further second makes 2500 ms, so the wait is
    // seen to run from the opening of the page.
    tester.pump(1500ms);
    EXPECT_EQ(location(), kProgressPath);
    tester.pump(1s);
    EXPECT_EQ(location(), kFinishPath);
}

TEST_F(ProgressTest, EveryNewLineBringsTheLastLineIntoViewAlsoAfterScrollingUp) {
    InstallLog log;
    // append returns the longer log instead of changing the one it is called on, so the result has
    // to be assigned back. Forty lines overfill the view, which lastLineInView needs.
    for (int i = 0; i < 40; ++i) log = log.append(InstallLogLine::parse("[INFO] step " + std::to_string(i)));
    auto& installer = show(running(log));
    InstallState state = running(log);
    state = state.copyWith(state.statusText, {.log = log.append(InstallLogLine::parse("[OK] step 40"))});
    installer.publish(state);
    tester.pump();
    tester.pump();
    EXPECT_TRUE(lastLineInView());
    EXPECT_TRUE(tester.exists(byText("[OK] step 40")));

    tester.scroll(byType<ui::ListView>(), 3);
    tester.pump();
    // Makes sure the view really left the end; otherwise the check after the next line would pass
    // without any scrolling.
    ASSERT_FALSE(lastLineInView());
    state = state.copyWith(state.statusText, {.log = state.log.append(InstallLogLine::parse("[INFO] step 41"))});
    installer.publish(state);
    tester.pump();
    tester.pump();
    EXPECT_TRUE(lastLineInView());
    EXPECT_TRUE(tester.exists(byText("[INFO] step 41")));

    // A new state with a log of the same length does not scroll.
    tester.scroll(byType<ui::ListView>(), 3);
    tester.pump();
    // The view is away from the end here, so a jump caused by the new status text would change
    // this offset.
    double offset = logView().scrollController().offset();
    installer.publish(state.copyWith("Another status"));
    tester.pump();
    tester.pump();
    EXPECT_EQ(logView().scrollController().offset(), offset);
}

TEST_F(ProgressTest, LinesKeepTheirTagsAndTakeTheirLevelsColours) {
    InstallLog log;
    for (const char* text : {"[INFO] Stopping the service", "[OK] Files copied", "[FAIL] Service did not start",
                             "nssm: plain output", "nssm: plain output"}) {
        log = log.append(InstallLogLine::parse(text));
    }
    show(running(log));
    // Takes the first match because one of the texts is in the log twice.
    auto colourOf = [&](const char* text) {
        return tester.findAll(byText(text)).front()->widgetAs<ui::Text>().style->color;
    };
    EXPECT_EQ(colourOf("[INFO] Stopping the service"), palette::mutedText);
    EXPECT_EQ(colourOf("[OK] Files copied"), palette::success);
    EXPECT_EQ(colourOf("[FAIL] Service did not start"), palette::error);
    EXPECT_EQ(colourOf("nssm: plain output"), palette::dim);
    // Equal lines are not merged: each has its own row.
    EXPECT_EQ(tester.findAll(byText("nssm: plain output")).size(), 2u);
    const ui::TextStyle& style = *tester.find(byText("[OK] Files copied")).widgetAs<ui::Text>().style;
    EXPECT_EQ(style.family, "Cascadia Mono");
    EXPECT_EQ(style.size, 12);
    EXPECT_FLOAT_EQ(style.lineHeight, 1.55f);
    // The row's colour is what is painted.
    ui::Rect row = tester.rectOf(byText("[OK] Files copied"));
    bool green = false;
    // One pixel of exactly the success colour is enough, as the edges of glyphs may be blended
    // with the background. The search covers the first 40 units of the row and stops at the first
    // hit.
    for (float x = row.x; x < row.x + 40 && !green; ++x) {
        for (float y = row.y; y < row.bottom() && !green; ++y) green = tester.pixelAt(x, y) == palette::success;
    }
    EXPECT_TRUE(green);
}

TEST_F(ProgressTest, CancelIsDisabledAndNeverReacts) {
    show(running());
    EXPECT_FALSE(tester.find(byKey("cancel")).widgetAs<ui::OutlinedButton>().enabled);
    tester.tap(byKey("cancel"));
    // Tries the keyboard as well as the pointer: if tab could focus the disabled button, space
    // would press it.
    tester.pressKey(ui::KeyCode::tab);
    tester.pressKey(ui::KeyCode::space);
    tester.pumpAndSettle();
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(location(), kProgressPath);
}

TEST_F(ProgressTest, ALongStatusStaysOnOneLine) {
    auto& installer = show(running());
    // Measured before the long text is published, as the height of one line to compare with.
    ui::Rect shortLine = tester.rectOf(byKey("status"));
    installer.publish(running().copyWith(std::string(400, 'x') + " the end"));
    tester.pump();
    ui::Rect longLine = tester.rectOf(byKey("status"));
    EXPECT_EQ(longLine.height, shortLine.height);
    EXPECT_LE(longLine.right(), 760 - 32);
}

TEST_F(ProgressTest, AHundredThousandLinesBuildOnlyTheRowsInView) {
    InstallLog log;
    for (int i = 0; i < 100000; ++i) log = log.append(InstallLogLine::parse("[INFO] line " + std::to_string(i)));
    // The page opens with an empty log and gets all 100000 lines in one state, so following the
    // end cannot rely on lines coming one by one.
    auto& installer = show(running());
    installer.publish(running(log));
    tester.pump();
    tester.pump();
    EXPECT_TRUE(lastLineInView());
    EXPECT_TRUE(tester.exists(byText("[INFO] line 99999")));
    // The limit counts every text on the screen, not just log rows, so it leaves room for the
    // page's own labels.
    EXPECT_LT(tester.findAll(byType<ui::Text>()).size(), 80u);
}

// The rows drawn inside the log view, top to bottom.
std::vector<ui::Rect> rowRects(const ui::testing::WidgetTester& tester) {
    ui::Rect list = tester.rectOf(byType<ui::ListView>());
    std::vector<ui::Rect> rows;
    for (ui::Element* text : tester.findAll(byType<ui::Text>())) {
        ui::Rect r = text->globalRect();
        if (r.y >= list.y && r.bottom() <= list.bottom() && r.x >= list.x) rows.push_back(r);
    }
    return rows;
}

TEST_F(ProgressTest, TabsReachTheNextMultipleOfEightColumnsAndTheLineIsKeptAsReceived) {
    // Each row ends in "|"; its right edge, in pixels, shows the column it
    // was drawn at, compared with rows that reach the same column with
    // spaces alone.
    struct Case {
        const char* line;
        int column;
    } cases[] = {{"\t|", 8},         {"a\t|", 8},     {"abcdefg\t|", 8}, {"abcdefgh\t|", 16},
                 {"ab\tcd\t|", 16}, {"\t\t|", 16}, {"\xC3\xA9\t|", 8}, {"[INFO]\tx\t|", 16}};
    InstallLog log;
    log = log.append(InstallLogLine::parse(std::string(8, ' ') + "|"));
    log = log.append(InstallLogLine::parse(std::string(16, ' ') + "|"));
    for (const Case& c : cases) log = log.append(InstallLogLine::parse(c.line));
    show(running(log));
    tester.pump();
    std::vector<ui::Rect> rows = rowRects(tester);
    ASSERT_EQ(rows.size(), std::size(cases) + 2);
    auto rightEdge = [&](const ui::Rect& row) {
        float edge = -1;
        for (float x = row.x; x < row.x + 200; x += 0.5f) {
            for (float y = row.y; y < row.bottom(); y += 0.5f) {
                if (tester.pixelAt(x, y) != palette::logFill) edge = x;
            }
        }
        return edge;
    };
    const float at8 = rightEdge(rows[0]), at16 = rightEdge(rows[1]);
    ASSERT_GT(at16, at8 + 40);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rightEdge(rows[i + 2]), cases[i].column == 8 ? at8 : at16) << "line " << i;
    }
    // The state, where the failure reason and anything copied come from,
    // keeps the TABs.
    EXPECT_EQ(state().log[5].text, "abcdefgh\t|");
}

TEST_F(ProgressTest, ATenMegabyteLineShowsItsStartAndKeepsTheWholeLineForTheReason) {
    const std::string huge = "[FAIL] " + std::string(10'000'000, 'x') + " end";
    service->events = {InstallOutputLine{"[INFO] " + std::string(70'000, 'y')}, InstallOutputLine{huge}};
    service->keepOpen = true;
    mountWizard();
    go(kDetailsPath);
    tester.tap(byKey("domain"));
    tester.typeText("acme.pbx.kavro.example");
    tester.tap(byKey("key"));
    tester.typeText("0123456789abcdef");
    tester.pump();
    tester.tap(byKey("next"));
    tester.pump(500ms);
    // On the progress page: the rows and the status show the line's first
    // characters and "…".
    ASSERT_EQ(location(), kProgressPath);
    tester.pump();
    const std::string shownRow = "[FAIL] " + std::string(kShownLineLimit - 7, 'x') + "\xE2\x80\xA6";
    EXPECT_TRUE(tester.exists(byText(shownRow)));
    EXPECT_TRUE(tester.exists(byText("[INFO] " + std::string(kShownLineLimit - 7, 'y') + "\xE2\x80\xA6")));
    EXPECT_EQ(tester.find(byKey("status")).shownText(), std::string(kShownLineLimit, 'x') + "\xE2\x80\xA6");
    service->runController.add(InstallFinished{1});
    service->runController.close();
    tester.pumpAndSettle();
    ASSERT_EQ(location(), kFinishPath);
    EXPECT_EQ(state().errorMessage, huge.substr(7));
    EXPECT_EQ(state().log.back().text, huge);
    EXPECT_EQ(tester.find(byKey("message")).shownText(), std::string(kShownLineLimit, 'x') + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace kavro

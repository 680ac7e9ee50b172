#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "test_theme.h"
#include "ui/async/timer.h"
#include "ui/core/component.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/routing/router.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"

// The router: a fixed table, go(path) replaces the page and destroys the
// old one with its state, after a short cross-fade.

namespace {

using namespace ui;
using namespace std::chrono_literals;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::WidgetTester;

// A page that records its life and holds a text field.
struct FormPage {
    std::string title;
    Color background;
    int* alive;
    std::unique_ptr<StateBase> createState() const;
};
struct FormPageState : State<FormPage> {
    void initState() override { ++*widget().alive; }
    void dispose() override { --*widget().alive; }
    Widget build(BuildContext&) override {
        return DecoratedBox{.color = widget().background,
                            .child = Column{.children = {Text{widget().title}, Keyed{"field", TextField{}}}}};
    }
};
std::unique_ptr<StateBase> FormPage::createState() const { return std::make_unique<FormPageState>(); }

struct RouterFixture : ::testing::Test {
    int alive = 0;
    Router router{{{"/welcome", [this] { return Widget(FormPage{"welcome", Color::rgb(0x000000), &alive}); }},
                   {"/details", [this] { return Widget(FormPage{"details", Color::rgb(0xFFFFFF), &alive}); }}}};
    WidgetTester t;
};

TEST_F(RouterFixture, StartsAtTheFirstRouteAndReplacesThePageWithItsState) {
    t.mount(test_theme::themed(RouterView{&router}));
    EXPECT_EQ(router.location(), "/welcome");
    EXPECT_TRUE(t.exists(byText("welcome")));
    t.tap(byKey("field"));
    t.typeText("typed on welcome");

    EXPECT_TRUE(router.go("/details"));
    t.pump();
    // The old page is still painted for the fade but is no longer there for
    // finders, input or focus.
    EXPECT_EQ(alive, 2);
    EXPECT_FALSE(t.exists(byText("welcome")));
    EXPECT_EQ(t.focused(), nullptr);
    t.pump(300ms);
    EXPECT_EQ(alive, 1);

    router.go("/welcome");
    t.pumpAndSettle();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(t.find(byKey("field")).shownText(), "");
    EXPECT_FALSE(router.go("/nowhere"));
    EXPECT_EQ(router.location(), "/welcome");
}

TEST_F(RouterFixture, TheTransitionCrossFadesAndThenStopsAskingForFrames) {
    t.mount(test_theme::themed(RouterView{&router}));
    EXPECT_EQ(t.pixelAt(700, 500), Color::rgb(0x000000));
    router.go("/details");
    t.pump();
    t.pump(125ms);  // about half way
    Color middle = t.pixelAt(700, 500);
    EXPECT_GT(middle.r(), 0x50);
    EXPECT_LT(middle.r(), 0xB0);
    t.pump(200ms);
    EXPECT_EQ(t.pixelAt(700, 500), Color::rgb(0xFFFFFF));
    EXPECT_FALSE(t.pipeline().frameScheduled());
}

TEST_F(RouterFixture, GoingToTheSamePathBuildsThePageAnew) {
    t.mount(test_theme::themed(RouterView{&router}));
    t.tap(byKey("field"));
    t.typeText("x");
    router.go("/welcome");
    t.pumpAndSettle();
    EXPECT_EQ(t.find(byKey("field")).shownText(), "");
}

// A leaving page's timers may still fire: its state says it is no longer
// mounted, so it can check before acting.
struct DelayedNavigator {
    Router* router;
    bool* actedAfterLeaving;
    std::unique_ptr<StateBase> createState() const;
};
struct DelayedNavigatorState : State<DelayedNavigator> {
    void initState() override {
        auto alive = lifetime();
        timer = ui::Timer::oneShot(2s, [this, alive] {
            if (alive.expired() || !mounted()) return;
            *widget().actedAfterLeaving = true;
        });
    }
    Widget build(BuildContext&) override { return Text{"waiting"}; }
    ui::Timer timer;
};
std::unique_ptr<StateBase> DelayedNavigator::createState() const { return std::make_unique<DelayedNavigatorState>(); }

TEST(RouterLifetime, StateIsNotMountedOnceItsPageIsBeingReplaced) {
    bool acted = false;
    Router router({{"/progress", [&] { return Widget(DelayedNavigator{nullptr, &acted}); }},
                   {"/finish", [] { return Widget(Text{"finish"}); }}});
    WidgetTester t;
    t.mount(RouterView{&router, std::chrono::seconds(5)});
    auto& state = t.stateOf<DelayedNavigatorState>(byText("waiting"));
    EXPECT_TRUE(state.mounted());
    router.go("/finish");
    t.pump();
    EXPECT_FALSE(state.mounted());  // still painted for the 5-second fade
    t.clock().advance(2100ms);
    t.pump();
    EXPECT_FALSE(acted);
}

// A page that shows a shared value: the value changes for the next page
// (a reset just before a navigation) while this page fades out.
struct ValuePage {
    int* value;
    Widget build(BuildContext& context) const {
        // The router that shows the page is found from inside it.
        EXPECT_NE(routerOf(context), nullptr);
        return Text{"value " + std::to_string(*value)};
    }
};
struct Holder {
    int value = 1;
    std::vector<std::function<void()>> rebuild;
};

struct ValuePageWithState {
    Holder* holder;
    std::unique_ptr<StateBase> createState() const;
};
struct ValuePageState : State<ValuePageWithState> {
    void initState() override { widget().holder->rebuild.push_back([this] { setState(); }); }
    Widget build(BuildContext&) override { return Text{"value " + std::to_string(widget().holder->value)}; }
};
std::unique_ptr<StateBase> ValuePageWithState::createState() const { return std::make_unique<ValuePageState>(); }

TEST(RouterLifetime, APageThatIsLeavingIsNotRebuiltFromChangedState) {
    Holder holder;
    Router router({{"/finish", [&] { return Widget(ValuePageWithState{&holder}); }},
                   {"/details", [] { return Widget(Text{"details"}); }}});
    WidgetTester t;
    t.mount(RouterView{&router});
    ASSERT_TRUE(t.exists(byText("value 1")));
    // The change marks the page for a rebuild, then the navigation starts
    // its fade before any frame ran.
    holder.value = 2;
    for (auto& rebuild : holder.rebuild) rebuild();
    router.go("/details");
    t.pump(50ms);
    // Still on screen (fading), still showing what it showed.
    bool stale = false, changed = false;
    std::function<void(Element&)> walk = [&](Element& e) {
        if (e.shownText() == "value 1") stale = true;
        if (e.shownText() == "value 2") changed = true;
        e.visitChildren(walk);
    };
    walk(*t.pipeline().root());
    EXPECT_TRUE(stale);
    EXPECT_FALSE(changed);
}

TEST(RouterLifetime, PagesFindTheRouterThatShowsThem) {
    int value = 3;
    Router router({{"/only", [&] { return Widget(ValuePage{&value}); }}});
    WidgetTester t;
    t.mount(RouterView{&router});
    EXPECT_TRUE(t.exists(byText("value 3")));
}

}  // namespace

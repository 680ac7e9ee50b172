/*
 * Exercises components through small widgets that show their state as text, so a test can find
 * them by what they display. A test mounts a tree, changes something through setState, a notifier
 * or a second mount, and then checks texts, recorded values or frame counts. Mounting again on the
 * same tester updates the existing tree, which stands in for a parent rebuilding. State changes
 * and published values only schedule a frame; the shown text follows at the next pump.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/core/component.h"
#include "ui/core/provider_scope.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/state/provider.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"

// The component model: elements persist across rebuilds and keep their
// state, components rebuild on setState and on published state entries,
// and frames are scheduled once per change.

namespace {

using namespace ui;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::WidgetTester;

// A counter whose state lives in its element; `label` comes from the parent.
struct Counter {
    std::string label;
    // Defined further down, because make_unique needs the complete CounterState.
    std::unique_ptr<StateBase> createState() const;
};

// The count belongs to the state while the label is read through widget() on each build, so a new
// label can appear next to an old count.
struct CounterState : State<Counter> {
    int count = 0;
    // Lets a test tell several builds from a single one that picked up several changes.
    int builds = 0;
    std::string* log = nullptr;
    Widget build(BuildContext&) override {
        ++builds;
        return Text{widget().label + "=" + std::to_string(count)};
    }
};

std::unique_ptr<StateBase> Counter::createState() const { return std::make_unique<CounterState>(); }

// A parent that rebuilds with whatever children it is given.
struct Holder {
    // Mounting a Holder with another list is how the tests add, swap or replace children.
    std::vector<Widget> children;
    Widget build(BuildContext&) const { return Column{.children = children}; }
};

TEST(Component, StateSurvivesRebuildsAndFollowsKeysNotPositions) {
    WidgetTester t;
    t.mount(Holder{{Keyed{"a", Counter{"a"}}, Keyed{"b", Counter{"b"}}}});
    // The text still reads "a=0" inside the closure, since nothing is rebuilt before the pump;
    // that is why the same lookup works twice.
    t.stateOf<CounterState>(byText("a=0")).setState([&] { t.stateOf<CounterState>(byText("a=0")).count = 5; });
    t.pump();
    ASSERT_TRUE(t.exists(byText("a=5")));

    // The parent rebuilds with new widget values, the keyed children swapped:
    // each state goes with its key.
    t.mount(Holder{{Keyed{"b", Counter{"B"}}, Keyed{"a", Counter{"A"}}}});
    // The capital letter comes from the new widget and the 5 from the old state, so this one text
    // proves both halves of the update.
    EXPECT_TRUE(t.exists(byText("A=5")));
    EXPECT_TRUE(t.exists(byText("B=0")));
    // The layout follows the new order of the children even though the states followed their keys.
    EXPECT_LT(t.rectOf(byText("B=0")).y, t.rectOf(byText("A=5")).y);

    // A different type at the same place starts afresh.
    t.mount(Holder{{Keyed{"b", Counter{"B"}}, Keyed{"a", Text{"plain"}}}});
    t.mount(Holder{{Keyed{"b", Counter{"B"}}, Keyed{"a", Counter{"A"}}}});
    // Had the state outlived the plain Text, this would read "A=5".
    EXPECT_TRUE(t.exists(byText("A=0")));
}

// The field is given no controller, so the typed text has to survive in the field's own state. The
// changed title shows that the page really was rebuilt.
TEST(Component, TextFieldKeepsItsTextWhenThePageRebuilds) {
    WidgetTester t;
    t.mount(Holder{{Text{"title 1"}, Keyed{"field", TextField{.hint = "type here"}}}});
    t.tap(byKey("field"));
    t.typeText("kept");
    t.mount(Holder{{Text{"title 2"}, Keyed{"field", TextField{.hint = "type here"}}}});
    EXPECT_TRUE(t.exists(byText("title 2")));
    EXPECT_EQ(t.find(byKey("field")).shownText(), "kept");
}

TEST(Component, SeveralChangesMakeOneFrameAndOneBuild) {
    WidgetTester t;
    t.mount(Counter{"c"});
    // The reference stays usable across the pump because a rebuild keeps the state object.
    auto& state = t.stateOf<CounterState>(byText("c=0"));
    // Both baselines are taken after the mount, so the first frame and the first build are not
    // counted.
    long frames = t.framesDrawn();
    int builds = state.builds;
    state.setState([&] { ++state.count; });
    state.setState([&] { ++state.count; });
    state.setState([&] { ++state.count; });
    // The frame is requested by the changes themselves, before any pump.
    EXPECT_TRUE(t.pipeline().frameScheduled());
    t.pump();
    EXPECT_EQ(t.framesDrawn(), frames + 1);
    EXPECT_EQ(state.builds, builds + 1);
    EXPECT_TRUE(t.exists(byText("c=3")));
    // Nothing changed: nothing is drawn.
    t.pump(std::chrono::seconds(1));
    // Letting a second pass does not draw either, as no frame was requested.
    EXPECT_EQ(t.framesDrawn(), frames + 1);
}

// --- the state container ---

struct Count : Notifier<int> {
    int build() override { return 0; }
    void set(int v) { setState(v); }
};
// The providers are constant keys; the values live in a ProviderContainer. Each test makes its own
// container and so starts again from 0.
const NotifierProvider<Count> countProvider{"countProvider"};
const NotifierProvider<Count> otherProvider{"otherProvider"};

struct Watcher {
    // Decides whether build reads otherProvider, so mounting with false changes what the component
    // depends on.
    bool watchBoth = true;
    Widget build(BuildContext& context) const {
        std::string text = "count " + std::to_string(context.watch(countProvider));
        if (watchBoth) text += " other " + std::to_string(context.watch(otherProvider));
        return Text{text};
    }
};

TEST(Component, RebuildsWhenAWatchedEntryPublishesAndStopsWhenNoLongerWatched) {
    // Declared before the tester so that it is destroyed after it: the mounted scope holds a
    // pointer to the container.
    ProviderContainer container;
    WidgetTester t;
    t.mount(ProviderScope{&container, Watcher{}});
    ASSERT_TRUE(t.exists(byText("count 0 other 0")));
    container.notifier(countProvider).set(4);
    EXPECT_TRUE(t.pipeline().frameScheduled());
    t.pump();
    EXPECT_TRUE(t.exists(byText("count 4 other 0")));

    // The next build no longer watches otherProvider: its changes make no
    // frame.
    t.mount(ProviderScope{&container, Watcher{.watchBoth = false}});
    // Going from 0 to 9 is a real change, so the missing frame below cannot be put down to an
    // equal value.
    container.notifier(otherProvider).set(9);
    EXPECT_FALSE(t.pipeline().frameScheduled());
    container.notifier(countProvider).set(5);
    t.pump();
    EXPECT_TRUE(t.exists(byText("count 5")));
}

struct Listener {
    // Points at the test's vector, which receives one (before, after) pair per change heard.
    std::vector<std::pair<int, int>>* heard;
    std::unique_ptr<StateBase> createState() const;
};
// The callback captures this, so it must not be called once the state is gone. It reads widget()
// when it runs and therefore writes to the current widget's vector.
struct ListenerState : State<Listener> {
    Widget build(BuildContext& context) override {
        // Called on every build: it must not add a second listener.
        context.listen(countProvider, [this](int before, int after) { widget().heard->push_back({before, after}); });
        return Text{"listening"};
    }
};
std::unique_ptr<StateBase> Listener::createState() const { return std::make_unique<ListenerState>(); }

TEST(Component, ListensWithPreviousAndNewValueWhileMounted) {
    ProviderContainer container;
    std::vector<std::pair<int, int>> heard;
    WidgetTester t;
    t.mount(ProviderScope{&container, Holder{{Listener{&heard}}}});
    container.notifier(countProvider).set(1);
    t.mount(ProviderScope{&container, Holder{{Listener{&heard}}}});  // rebuilt
    container.notifier(countProvider).set(2);
    // The second mount ran build again. A second listener would have recorded {1, 2} twice. No
    // pump comes between set and this check, so listeners are told without waiting for a frame.
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));

    t.mount(ProviderScope{&container, Holder{{Text{"gone"}}}});
    container.notifier(countProvider).set(3);
    // With the Listener unmounted, the change from 2 to 3 leaves no third pair.
    EXPECT_EQ(heard.size(), 2u);
}

// --- frames ---

struct SizeReporter {
    float* seenWidth;
    std::unique_ptr<StateBase> createState() const;
};
// The size is not known in initState, so the reading is put off to a callback that runs once the
// frame has been laid out.
struct SizeReporterState : State<SizeReporter> {
    void initState() override {
        // After layout the element has its size.
        context().addPostFrameCallback([this] {
            *widget().seenWidth = static_cast<const Element&>(context()).size().width;
        });
    }
    Widget build(BuildContext&) override { return SizedBox{.width = 123, .height = 4}; }
};
std::unique_ptr<StateBase> SizeReporter::createState() const { return std::make_unique<SizeReporterState>(); }

TEST(Frames, PostFrameCallbacksRunAfterLayoutAndNextFrameCallbacksOnce) {
    WidgetTester t;
    float width = -1;
    int nextFrames = 0;
    // Registered before the mount, so the mount's frame is the one that uses it up.
    t.pipeline().onNextFrame([&] { ++nextFrames; });
    t.mount(Center{SizeReporter{&width}});
    // The initial -1 would remain if the callback had not run during the mount.
    EXPECT_EQ(width, 123);
    EXPECT_EQ(nextFrames, 1);
    // Nothing has changed, so a frame is requested explicitly to show that the earlier callback
    // does not run again.
    t.pipeline().scheduleFrame();
    t.pump();
    EXPECT_EQ(nextFrames, 1);
}

}  // namespace

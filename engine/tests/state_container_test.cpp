/*
 * Exercises the provider container: when entries are created, how published values reach
 * observers, and how overrides, invalidation and disposal replace or end entries. The providers at
 * namespace scope act as keys, while the values live in the container that a test builds, so one
 * test's values do not leak into the next. The one piece of state shared across containers is
 * createdGreetings, which the test that counts creations resets first. Subscriptions are held in
 * locals, because letting go of one ends its notifications.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/state/provider.h"

namespace {

using Trace = std::vector<std::string>;

// A fixture-free set of providers: each test makes its own container, so the
// globals only name the entries.
int createdGreetings = 0;

// Counts its own runs, so that a test can tell a kept entry from one created again. Creation in
// whichever container raises the same counter, so a test that checks it must zero it first.
const ui::Provider<std::string> greetingProvider{[](ui::Ref&) {
                                                     ++createdGreetings;
                                                     return std::string("hello");
                                                 },
                                                 "greetingProvider"};

// Resolves the greeting through ref, and so in the container that is creating this entry. That is
// why one container can give "hi!" and another "hello!" from the same provider.
const ui::Provider<std::string> shoutProvider{
    [](ui::Ref& ref) { return ref.read(greetingProvider) + "!"; }, "shoutProvider"};

// Starts at 0 and counts its build() calls per instance, which shows whether a publish wrongly
// builds the state again.
struct Counter : ui::Notifier<int> {
    int builds = 0;
    int build() override {
        ++builds;
        return 0;
    }
    void set(int value) { setState(value); }
    void increment() { setState(state() + 1); }
    // Reads another entry at the time of the call, not at creation.
    std::string describe() const { return ref().read(greetingProvider) + " " + std::to_string(state()); }
};

// Reading this entry gives the int state, while container.notifier() gives the Counter that
// publishes it.
const ui::NotifierProvider<Counter> counterProvider{"counterProvider"};

TEST(StateContainer, EntriesAreCreatedOnFirstUseAndKept) {
    createdGreetings = 0;
    ui::ProviderContainer container;
    // Asking whether an entry exists must not create it; the count of 0 on the next line proves
    // that.
    EXPECT_FALSE(container.exists(greetingProvider));
    EXPECT_EQ(createdGreetings, 0);

    EXPECT_EQ(container.read(shoutProvider), "hello!");  // creates its dependency too
    EXPECT_TRUE(container.exists(greetingProvider));
    EXPECT_EQ(container.read(greetingProvider), "hello");
    // Compares addresses, not text: both reads must refer to the one stored string, where equal
    // copies would fail.
    EXPECT_EQ(&container.read(greetingProvider), &container.read(greetingProvider));
    EXPECT_EQ(createdGreetings, 1);

    auto& counter = container.notifier(counterProvider);
    counter.increment();
    EXPECT_EQ(&container.notifier(counterProvider), &counter);
    // The increment went from 0 to 1 without a second build().
    EXPECT_EQ(counter.builds, 1);
    EXPECT_EQ(counter.describe(), "hello 1");
}

TEST(StateContainer, WatchSeesEveryPublishedValueAndListenSeesPreviousAndNext) {
    ui::ProviderContainer container;
    std::vector<int> watched;
    std::vector<std::pair<int, int>> listened;
    // Registering does not call the observer with the current value: the starting 0 is missing
    // from the expected list, which begins with 5.
    auto w = container.watch(counterProvider, [&](int v) { watched.push_back(v); });
    auto l = container.listen(counterProvider, [&](int before, int after) { listened.emplace_back(before, after); });

    auto& counter = container.notifier(counterProvider);
    counter.set(5);
    counter.set(5);  // an equal value is still a publish
    counter.increment();

    EXPECT_EQ(watched, (std::vector<int>{5, 5, 6}));
    EXPECT_EQ(listened, (std::vector<std::pair<int, int>>{{0, 5}, {5, 5}, {5, 6}}));
    EXPECT_EQ(container.read(counterProvider), 6);
}

TEST(StateContainer, APublishFromAnObserverReachesEveryoneInPublishingOrder) {
    ui::ProviderContainer container;
    auto& counter = container.notifier(counterProvider);
    Trace trace;
    // The first observer reacts to 1 by publishing 2. The second observer must
    // still see 1 before 2, and both see the new value when they read.
    auto a = container.listen(counterProvider, [&](int before, int after) {
        trace.push_back("a " + std::to_string(before) + "->" + std::to_string(after) + " reads " +
                        std::to_string(container.read(counterProvider)));
        // The nested publish has to wait until b has seen 1. Delivered at once, it would put "a
        // 1->2" and "b 1->2" ahead of "b 0->1". The condition also ends the chain, since the
        // notification of 2 publishes nothing more.
        if (after == 1) counter.set(2);
    });
    auto b = container.listen(counterProvider, [&](int before, int after) {
        trace.push_back("b " + std::to_string(before) + "->" + std::to_string(after));
    });

    counter.set(1);

    EXPECT_EQ(trace, (Trace{"a 0->1 reads 1", "b 0->1", "a 1->2 reads 2", "b 1->2"}));
}

TEST(StateContainer, DroppedSubscriptionsAreNotCalledAgainEvenMidNotification) {
    ui::ProviderContainer container;
    auto& counter = container.notifier(counterProvider);
    std::vector<int> first, second, late;
    // Both handles are declared empty ahead of s1, whose callback captures them by reference. s2
    // is filled right after s1, s3 only while 1 is being delivered.
    ui::Subscription s2;
    ui::Subscription s3;
    auto s1 = container.watch(counterProvider, [&](int v) {
        first.push_back(v);
        if (v == 1) s2.cancel();  // the second observer must miss this very value
        if (v == 1) s3 = container.watch(counterProvider, [&](int x) { late.push_back(x); });
    });
    // Registered after s1, so s1's callback runs first and can cancel this one before its turn in
    // the same notification.
    s2 = container.watch(counterProvider, [&](int v) { second.push_back(v); });

    counter.set(1);
    counter.set(2);
    EXPECT_FALSE(s2.active());
    {
        // The move hands the registration over: 3 still arrives through `moved`, and the end of
        // the block ends it, so `first` stops at 3.
        ui::Subscription moved = std::move(s1);
        counter.set(3);
    }
    counter.set(4);  // s1 was dropped with `moved`

    EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(late, (std::vector<int>{2, 3, 4}));  // joined during 1's notification, so from 2 on
}

TEST(StateContainer, SnapshotsOfPublishedValuesStayAsTheyWere) {
    ui::ProviderContainer container;
    auto& counter = container.notifier(counterProvider);
    counter.set(7);
    // The snapshot shares ownership of the value current now. Publishing 8 must therefore put a
    // new object in place; writing into the old one would turn *seven into 8.
    std::shared_ptr<const int> seven = container.snapshot(counterProvider);
    counter.set(8);
    EXPECT_EQ(*seven, 7);
    EXPECT_EQ(*container.snapshot(counterProvider), 8);
    EXPECT_EQ(*counter.snapshot(), 8);
}

// Starts at 100 instead of 0, so a plain read already shows which class is behind the entry.
struct FakeCounter : Counter {
    int build() override { return 100; }
};

TEST(StateContainer, OverridesReplaceEntriesInOneContainerOnly) {
    ui::ProviderContainer plain;
    ui::ProviderContainer overridden({
        greetingProvider.overrideWithValue("hi"),
        counterProvider.overrideWith([] { return std::make_shared<FakeCounter>(); }),
    });

    EXPECT_EQ(overridden.read(shoutProvider), "hi!");  // the dependent entry sees the override
    EXPECT_EQ(overridden.read(counterProvider), 100);
    // The notifier comes back as a Counter&, so the cast is what proves that the object made by
    // the override's factory is the one in use.
    EXPECT_NE(dynamic_cast<FakeCounter*>(&overridden.notifier(counterProvider)), nullptr);

    EXPECT_EQ(plain.read(shoutProvider), "hello!");
    EXPECT_EQ(plain.read(counterProvider), 0);

    // A replacement function gets a Ref as well. The greeting is not overridden in this container,
    // so the result is "hello" + "?".
    ui::ProviderContainer computed({shoutProvider.overrideWith([](ui::Ref& ref) {
        return ref.read(greetingProvider) + "?";
    })});
    EXPECT_EQ(computed.read(shoutProvider), "hello?");
}

TEST(StateContainer, InvalidateAndDisposeEndEntriesNewestFirst) {
    // Dispose callbacks hold this by reference and the last read registers new ones, so it has to
    // be declared before the container and outlive it.
    Trace trace;
    const ui::Provider<int> base{[&](ui::Ref& ref) {
                                     ref.onDispose([&] { trace.push_back("base"); });
                                     return 1;
                                 },
                                 "base"};
    // Registers its callback before it reads base, yet base is finished first and counts as the
    // older entry. The order expected at the end, derived then base, means that an entry goes
    // before the one it was computed from.
    const ui::Provider<int> derived{[&](ui::Ref& ref) {
                                        ref.onDispose([&] { trace.push_back("derived"); });
                                        return ref.read(base) + 1;
                                    },
                                    "derived"};
    ui::ProviderContainer container;
    EXPECT_EQ(container.read(derived), 2);

    auto& counter = container.notifier(counterProvider);
    // Shares ownership of the notifier, so that it can still be called once its entry is gone; the
    // plain reference would not keep it alive.
    std::shared_ptr<Counter> kept = std::static_pointer_cast<Counter>(counter.shared_from_this());
    int calls = 0;
    auto sub = container.watch(counterProvider, [&](int) { ++calls; });

    // Ends the entry together with its observers: sub turns inactive although the test still holds
    // it.
    container.invalidate(counterProvider);
    EXPECT_FALSE(container.exists(counterProvider));
    EXPECT_FALSE(sub.active());
    EXPECT_FALSE(kept->mounted());
    kept->set(9);  // a notifier that outlived its entry publishes to nobody
    EXPECT_EQ(calls, 0);
    // The fresh entry starts from build() again, so the 9 set on the old notifier does not show.
    EXPECT_EQ(container.read(counterProvider), 0);  // created afresh
    EXPECT_NE(&container.notifier(counterProvider), kept.get());

    container.dispose();
    EXPECT_EQ(trace, (Trace{"derived", "base"}));
    EXPECT_FALSE(container.exists(base));
    EXPECT_EQ(container.read(derived), 2);  // still usable after dispose
}

TEST(StateContainer, RefListenLastsAsLongAsTheListeningEntry) {
    std::vector<int> seen;
    const ui::Provider<int> mirror{[&](ui::Ref& ref) {
                                       // No handle is kept here: the registration belongs to the
                                       // mirror entry and lasts as long as that does.
                                       ref.listen(counterProvider, [&](int, int next) { seen.push_back(next); });
                                       return 0;
                                   },
                                   "mirror"};
    ui::ProviderContainer container;
    container.read(mirror);
    container.notifier(counterProvider).set(1);
    // Ending mirror ends its listening, so the 2 published next is not recorded.
    container.invalidate(mirror);
    container.notifier(counterProvider).set(2);
    EXPECT_EQ(seen, (std::vector<int>{1}));
}

}  // namespace

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/async/background.h"
#include "ui/async/event_loop.h"
#include "ui/async/stream.h"
#include "ui/async/task.h"
#include "ui/async/timer.h"

using namespace std::chrono_literals;

namespace {

// Every test runs on the UI thread with a manual clock and checks that no
// coroutine frame outlives it.
class AsyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop().setClock(&clock);
        framesBefore = ui::liveTaskFrames();
    }
    void TearDown() override {
        loop().drainPosted();
        EXPECT_EQ(ui::liveTaskFrames(), framesBefore) << "a coroutine frame leaked";
        loop().setClock(nullptr);
    }
    static ui::EventLoop& loop() { return ui::EventLoop::instance(); }

    ui::ManualClock clock;
    long framesBefore = 0;
};

TEST_F(AsyncTest, PostedWorkRunsInOrderAfterTheCurrentWork) {
    std::vector<int> order;
    loop().post([&] {
        order.push_back(1);
        loop().post([&] { order.push_back(3); });
    });
    loop().post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    loop().drainPosted();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(AsyncTest, PostsFromOtherThreadsArriveOnTheUiThreadInOrder) {
    std::vector<int> order;
    std::vector<bool> onUi;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ui::detail::runOnWorker([&] {
        for (int i = 0; i < 100; ++i)
            loop().post([&, i] {
                order.push_back(i);
                onUi.push_back(loop().isUiThread());
            });
        SetEvent(done);
    });
    ASSERT_TRUE(loop().runUntil([&] { return order.size() == 100; }, 10s));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(std::count(onUi.begin(), onUi.end(), true), 100);
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
}

ui::Task<int> addLater(int a, int b, std::vector<std::string>& trace) {
    trace.push_back("before");
    co_await ui::delay(100ms);
    trace.push_back("after");
    co_return a + b;
}

TEST_F(AsyncTest, TaskStartsEagerlyAndResumesWhenItsDelayPasses) {
    std::vector<std::string> trace;
    auto task = addLater(2, 3, trace);
    EXPECT_EQ(trace, (std::vector<std::string>{"before"}));  // ran up to the first suspension
    clock.advance(99ms);
    EXPECT_FALSE(task.done());
    clock.advance(1ms);
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.result(), 5);
}

ui::Task<int> outer(std::vector<std::string>& trace) {
    int a = co_await addLater(1, 2, trace);
    int b = co_await addLater(a, 10, trace);
    co_return b;
}

TEST_F(AsyncTest, AwaitedTasksChainAndSpawnedTasksFreeThemselves) {
    std::vector<std::string> trace;
    auto task = outer(trace);
    clock.advance(1s);
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.result(), 13);

    bool finished = false;
    ui::spawn([](bool& flag) -> ui::Task<> {
        co_await ui::delay(5s);
        flag = true;
    }(finished));
    EXPECT_GT(ui::liveTaskFrames(), framesBefore);
    clock.advance(5s);
    EXPECT_TRUE(finished);
    // TearDown checks that the spawned frame is gone.
}

TEST_F(AsyncTest, AlreadyFinishedTaskIsAwaitedWithoutSuspending) {
    auto immediate = []() -> ui::Task<std::string> { co_return "ready"; };
    auto task = [&]() -> ui::Task<std::string> { co_return co_await immediate() + "!"; }();
    ASSERT_TRUE(task.done());
    EXPECT_EQ(task.result(), "ready!");
}

TEST_F(AsyncTest, TimersFireInDeadlineOrderAndEqualDeadlinesInInsertionOrder) {
    std::vector<std::string> order;
    auto a = ui::Timer::oneShot(300ms, [&] { order.push_back("a300"); });
    auto b = ui::Timer::oneShot(100ms, [&] { order.push_back("b100"); });
    auto c = ui::Timer::oneShot(100ms, [&] { order.push_back("c100"); });
    auto d = ui::Timer::oneShot(200ms, [&] {
        order.push_back("d200");
        loop().post([&] { order.push_back("posted-by-d"); });
    });
    clock.advance(1s);
    EXPECT_EQ(order, (std::vector<std::string>{"b100", "c100", "d200", "posted-by-d", "a300"}));
    EXPECT_FALSE(a.isActive());
}

TEST_F(AsyncTest, PeriodicTimerKeepsItsPhaseAndStopsWhenCancelledInsideItsCallback) {
    std::vector<long long> ticks;
    const auto start = clock.now();
    ui::Timer timer;
    timer = ui::Timer::periodic(300ms, [&] {
        ticks.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
        if (ticks.size() == 4) timer.cancel();
    });
    clock.advance(1000ms);
    EXPECT_EQ(ticks, (std::vector<long long>{300, 600, 900}));
    EXPECT_TRUE(timer.isActive());
    clock.advance(10s);
    EXPECT_EQ(ticks.size(), 4u);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(AsyncTest, CancelledOrDestroyedTimersNeverFire) {
    int fired = 0;
    auto cancelled = ui::Timer::oneShot(10ms, [&] { ++fired; });
    cancelled.cancel();
    { auto dropped = ui::Timer::oneShot(10ms, [&] { ++fired; }); }
    auto replaced = ui::Timer::oneShot(10ms, [&] { ++fired; });
    replaced = ui::Timer::oneShot(20ms, [&] { fired += 100; });  // the first one is cancelled
    // A timer whose callback destroys the timer object itself.
    auto self = std::make_unique<ui::Timer>();
    *self = ui::Timer::oneShot(5ms, [&] {
        ++fired;
        self.reset();
    });
    clock.advance(1s);
    EXPECT_EQ(fired, 101);
    EXPECT_EQ(self, nullptr);
}

TEST_F(AsyncTest, WatchdogStyleRearmOnlyFiresAfterSilence) {
    // The pattern of a watchdog: every event replaces the timer.
    int expired = 0;
    ui::Timer watchdog;
    auto rearm = [&] { watchdog = ui::Timer::oneShot(180s, [&] { ++expired; }); };
    rearm();
    for (int i = 0; i < 5; ++i) {
        clock.advance(170s);
        rearm();
    }
    EXPECT_EQ(expired, 0);
    clock.advance(180s);
    EXPECT_EQ(expired, 1);
}

ui::Task<std::vector<int>> collect(ui::Stream<int> stream) {
    std::vector<int> items;
    while (auto item = co_await stream.next()) items.push_back(*item);
    co_return items;
}

TEST_F(AsyncTest, StreamBuffersUntilListenedAndDeliversInOrderThenEnds) {
    ui::StreamController<int> controller;
    auto stream = controller.stream();
    controller.add(1);
    controller.add(2);
    auto consumer = collect(std::move(stream));  // takes the buffered items at once
    EXPECT_FALSE(consumer.done());
    controller.add(3);
    controller.add(4);
    controller.close();
    loop().drainPosted();
    ASSERT_TRUE(consumer.done());
    EXPECT_EQ(consumer.result(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(AsyncTest, ClosedStreamStillDeliversItsBufferedItems) {
    ui::StreamController<std::string> controller;
    controller.add("a");
    controller.add("b");
    controller.close();
    auto consumer = [](ui::Stream<std::string> s) -> ui::Task<std::vector<std::string>> {
        std::vector<std::string> got;
        while (auto item = co_await s.next()) got.push_back(*item);
        co_return got;
    }(controller.stream());
    ASSERT_TRUE(consumer.done());
    EXPECT_EQ(consumer.result(), (std::vector<std::string>{"a", "b"}));
}

// Takes one item with next(), then batches until the empty one that ends
// the stream, which is recorded too.
ui::Task<std::vector<std::vector<int>>> collectBatches(ui::Stream<int> stream) {
    std::vector<std::vector<int>> batches;
    if (auto first = co_await stream.next()) batches.push_back({*first});
    for (;;) {
        std::deque<int> batch = co_await stream.nextBatch();
        batches.emplace_back(batch.begin(), batch.end());
        if (batch.empty()) break;
    }
    co_return batches;
}

TEST_F(AsyncTest, AStreamBatchIsEverythingAddedSinceTheLastTakeAndAnEmptyOneEndsIt) {
    ui::StreamController<int> controller;
    controller.add(1);
    controller.add(2);
    auto consumer = collectBatches(controller.stream());  // 1 by next(), then 2 at once
    controller.add(3);
    controller.add(4);
    loop().drainPosted();
    controller.add(5);
    controller.close();
    loop().drainPosted();
    ASSERT_TRUE(consumer.done());
    EXPECT_EQ(consumer.result(), (std::vector<std::vector<int>>{{1}, {2}, {3, 4}, {5}, {}}));

    // A close while the consumer waits for a batch ends it with the empty one.
    ui::StreamController<int> empty;
    auto waiting = collectBatches(empty.stream());
    empty.add(1);
    loop().drainPosted();
    EXPECT_FALSE(waiting.done());
    empty.close();
    EXPECT_FALSE(waiting.done()) << "resumed from inside close()";
    loop().drainPosted();
    ASSERT_TRUE(waiting.done());
    EXPECT_EQ(waiting.result(), (std::vector<std::vector<int>>{{1}, {}}));
}

TEST_F(AsyncTest, ConsumerRunsAfterTheProducersCurrentWork) {
    // A producer that adds an item and then changes state must finish before
    // the consumer sees the item.
    ui::StreamController<int> controller;
    std::vector<std::string> trace;
    auto consumer = [](ui::Stream<int> s, std::vector<std::string>& t) -> ui::Task<> {
        while (auto item = co_await s.next()) t.push_back("consumed " + std::to_string(*item));
    }(controller.stream(), trace);
    controller.add(7);
    trace.push_back("producer continues");
    controller.close();
    loop().drainPosted();
    EXPECT_EQ(trace, (std::vector<std::string>{"producer continues", "consumed 7"}));
    EXPECT_TRUE(consumer.done());
}

TEST_F(AsyncTest, BackgroundWorkResumesOnTheUiThreadWithItsResult) {
    std::vector<int> results;
    std::vector<bool> resumedOnUi;
    std::atomic<int> delivered{0};
    // Job n finishes only after the UI thread has taken the result of job
    // n - 1, so the finishing order is 1, 2, 3 whatever the start order and
    // however busy the machine is.
    auto job = [&](int n) -> ui::Task<> {
        const int value = co_await ui::inBackground([n, &delivered] {
            while (delivered.load() < n - 1) Sleep(1);
            return ui::EventLoop::instance().isUiThread() ? -1 : n * 10;
        });
        resumedOnUi.push_back(loop().isUiThread());
        results.push_back(value);
        ++delivered;
    };
    auto a = job(3);
    auto b = job(1);
    auto c = job(2);
    ASSERT_TRUE(loop().runUntil([&] { return a.done() && b.done() && c.done(); }, 10s));
    EXPECT_EQ(results, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(resumedOnUi, (std::vector<bool>{true, true, true}));
}

TEST_F(AsyncTest, BlockingJobsNeverWaitForEachOther) {
    // Two jobs where the first blocks until the second has run: a pool with
    // a fixed number of threads could deadlock here.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto waiter = [](HANDLE g) -> ui::Task<DWORD> {
        co_return co_await ui::inBackground([g] { return WaitForSingleObject(g, 5000); });
    }(gate);
    auto opener = [](HANDLE g) -> ui::Task<> { co_await ui::inBackground([g] { SetEvent(g); }); }(gate);
    ASSERT_TRUE(loop().runUntil([&] { return waiter.done() && opener.done(); }, 10s));
    EXPECT_EQ(waiter.result(), WAIT_OBJECT_0);
    CloseHandle(gate);
}

TEST_F(AsyncTest, AnExceptionInBackgroundWorkReachesTheAwaitingTask) {
    // Thrown on the worker thread it would end the process; it must come
    // out of the co_await on the UI thread instead, for both result kinds.
    auto valued = []() -> ui::Task<int> {
        co_return co_await ui::inBackground([]() -> int { throw std::runtime_error("no memory for the log"); });
    }();
    auto plain = []() -> ui::Task<> { co_await ui::inBackground([] { throw std::length_error("too long"); }); }();
    ASSERT_TRUE(loop().runUntil([&] { return valued.done() && plain.done(); }, 10s));
    EXPECT_THROW(
        {
            try {
                valued.result();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "no memory for the log");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(plain.result(), std::length_error);
}

TEST(EventLoopRealClock, Win32TimerDrivesTheQueueInRealTime) {
    auto& loop = ui::EventLoop::instance();
    loop.setClock(nullptr);
    auto start = std::chrono::steady_clock::now();
    bool fired = false;
    auto timer = ui::Timer::oneShot(50ms, [&] { fired = true; });
    ASSERT_TRUE(loop.runUntil([&] { return fired; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
}

}  // namespace

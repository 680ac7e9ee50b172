#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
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

// Cancelling the timer that is due first disarms the Win32 timer that was
// set for it: the thread is not woken when nothing is due.
TEST(EventLoopRealClock, CancellingTheNextTimerLeavesNoWin32TimerToWakeTheThread) {
    auto& loop = ui::EventLoop::instance();
    loop.setClock(nullptr);
    HWND loopWindow = FindWindowExW(HWND_MESSAGE, nullptr, L"KavroEngineLoop", nullptr);
    ASSERT_NE(loopWindow, nullptr);
    // A later timer stays: the Win32 timer moves to it.
    auto later = ui::Timer::oneShot(10s, [] {});
    auto next = ui::Timer::oneShot(50ms, [] {});
    next.cancel();
    Sleep(200);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, loopWindow, WM_TIMER, WM_TIMER, PM_NOREMOVE))
        << "a Win32 timer fired for the cancelled timer";
    later.cancel();
}

// The host's loop: plain GetMessage and DispatchMessage, until `done` or
// `limit` has passed.
bool pumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return done();
}

// A window of this thread that counts the messages it is sent by others.
struct CountingWindow {
    static inline int marks = 0;
    static inline int wheelTurns = 0;
    static constexpr UINT kMark = WM_APP + 7;
    HWND hwnd = nullptr;

    explicit CountingWindow(DWORD style) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == kMark) return ++marks, 0;
            if (m == WM_MOUSEWHEEL) return ++wheelTurns, 0;
            return DefWindowProcW(h, m, w, l);
        };
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"AsyncTestCountingWindow";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"counting", style, 0, 0, 200, 200, nullptr, nullptr,
                               wc.hInstance, nullptr);
        marks = 0;
        wheelTurns = 0;
    }
    ~CountingWindow() { DestroyWindow(hwnd); }
};

// Work that keeps the loop busy for good: each piece schedules the next.
struct EndlessWork {
    const char* name;
    int runs;  // how many pieces it ends after, so that a failing case ends
    void (*start)(std::function<void()>& again, int& runs);
};

TEST(EventLoopRealClock, WorkThatKeepsComingLeavesRoomForTheThreadsOtherMessages) {
    // Posted work that posts more, and timers that fall due while they run
    // (a frame that takes longer than the frame interval): each turn of the
    // loop takes only what was there when it began, so a message posted to
    // another window is handled while the work goes on.
    const EndlessWork cases[] = {
        {"posted work", 3000, [](std::function<void()>& again, int& runs) {
             again = [&again, &runs] {
                 if (++runs < 3000) ui::EventLoop::instance().post(again);
             };
             ui::EventLoop::instance().post(again);
         }},
        {"timers due at once", 300, [](std::function<void()>& again, int& runs) {
             again = [&again, &runs] {
                 Sleep(1);
                 if (++runs < 300) ui::EventLoop::instance().addTimer(ui::EventLoop::instance().now(), again);
             };
             ui::EventLoop::instance().addTimer(ui::EventLoop::instance().now(), again);
         }},
    };
    auto& loop = ui::EventLoop::instance();
    loop.setClock(nullptr);
    for (const EndlessWork& c : cases) {
        SCOPED_TRACE(c.name);
        CountingWindow window(0);
        std::function<void()> again;
        int runs = 0;
        c.start(again, runs);
        ASSERT_TRUE(pumpMessagesUntil([&] { return runs > 0; }, 10s));
        PostMessageW(window.hwnd, CountingWindow::kMark, 0, 0);
        ASSERT_TRUE(pumpMessagesUntil([&] { return CountingWindow::marks > 0; }, 30s));
        const int runsWhenHandled = runs;
        // The work was still going on: the message did not wait for its end.
        EXPECT_LT(runsWhenHandled, c.runs);
        // Let it finish; nothing of it may outlive the case.
        pumpMessagesUntil([&] { return runs >= c.runs; }, 60s);
        loop.drainPosted();
    }
}

TEST(EventLoopRealClock, InputWaitingGoesBeforeWorkThatKeepsComing) {
    // A thread takes posted messages before input, so a queue that always
    // holds a wake-up message would hold the user's input off until the
    // work ends. The input here is real: a wheel turn sent through the
    // system to a window under the pointer.
    auto& loop = ui::EventLoop::instance();
    loop.setClock(nullptr);
    CountingWindow window(WS_POPUP | WS_VISIBLE);
    SetForegroundWindow(window.hwnd);
    SetCursorPos(100, 100);
    pumpMessagesUntil([] { return false; }, 200ms);

    std::function<void()> again;
    int runs = 0;
    constexpr int kRuns = 3000;
    again = [&] {
        if (++runs < kRuns) loop.post(again);
    };
    loop.post(again);
    INPUT turn{.type = INPUT_MOUSE};
    turn.mi.dwFlags = MOUSEEVENTF_WHEEL;
    turn.mi.mouseData = WHEEL_DELTA;
    ASSERT_EQ(SendInput(1, &turn, sizeof(turn)), 1u);
    const bool handled = pumpMessagesUntil([] { return CountingWindow::wheelTurns > 0; }, 20s);
    const int runsWhenHandled = runs;
    pumpMessagesUntil([&] { return runs >= kRuns; }, 60s);
    loop.drainPosted();
    if (!handled) GTEST_SKIP() << "the wheel turn never reached the window: this display delivers no input to it";
    EXPECT_LT(runsWhenHandled, kRuns) << "the wheel turn waited for all the posted work";
}

}  // namespace

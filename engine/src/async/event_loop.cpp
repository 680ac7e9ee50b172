#include "ui/async/event_loop.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ui {
namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;
// A turn put off until the input that waited has been handled.
constexpr UINT_PTR kDeferredTurnTimerId = 2;
constexpr wchar_t kClassName[] = L"KavroEngineLoop";

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

SteadyClock steadyClock;

struct TimerKey {
    TimePoint deadline;
    TimerId id;  // ids grow, so equal deadlines keep their insertion order
    bool operator<(const TimerKey& o) const { return std::tie(deadline, id) < std::tie(o.deadline, o.id); }
};

}  // namespace

struct EventLoop::Impl {
    DWORD thread = GetCurrentThreadId();
    HWND window = nullptr;

    std::mutex mutex;  // guards `posted` and `wakePending`, nothing else
    std::vector<std::function<void()>> posted;
    bool wakePending = false;

    std::map<TimerKey, std::function<void()>> timers;
    std::map<TimerId, TimePoint> deadlines;
    TimerId nextTimerId = 1;
    Clock* clock = &steadyClock;
    ManualClock* manual = nullptr;
    bool win32TimerArmed = false;
};

namespace {

// Whether input messages wait in this thread's queue.
bool inputWaiting() { return HIWORD(GetQueueStatus(QS_INPUT)) != 0; }

}  // namespace

// The window procedure of the loop's message-only window.
struct EventLoopWindow {
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
};

LRESULT CALLBACK EventLoopWindow::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    try {
        if (msg == kWakeMessage) {
            // A thread takes posted messages before input, and work that
            // keeps posting work keeps a wake-up message queued: input would
            // wait for as long as the work goes on. While input waits, the
            // turn is put off to a timer, whose message comes only after it.
            // Work posted meanwhile needs no wake-up message of its own.
            if (inputWaiting()) {
                SetTimer(hwnd, kDeferredTurnTimerId, USER_TIMER_MINIMUM, nullptr);
                return 0;
            }
            EventLoop::instance().runTurn();
            return 0;
        }
        if (msg == WM_TIMER && (wp == kTimerId || wp == kDeferredTurnTimerId)) {
            // The Win32 timers only wake the loop; the engine's queue decides
            // what is due.
            KillTimer(hwnd, wp);
            EventLoop::instance().runTurn();
            return 0;
        }
    } catch (...) {
        std::terminate();
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

EventLoop& EventLoop::instance() {
    // Deliberately never destroyed: coroutines and background threads may
    // still post to it while the process ends.
    static EventLoop* loop = new EventLoop();
    return *loop;
}

EventLoop::EventLoop() : _impl(new Impl) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = EventLoopWindow::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    _impl->window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    wc.hInstance, nullptr);
}

EventLoop::~EventLoop() { delete _impl; }

bool EventLoop::isUiThread() const { return GetCurrentThreadId() == _impl->thread; }

void EventLoop::post(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard lock(_impl->mutex);
        _impl->posted.push_back(std::move(work));
        wake = !std::exchange(_impl->wakePending, true);
    }
    if (wake) PostMessageW(_impl->window, kWakeMessage, 0, 0);
}

void EventLoop::runTurn() {
    // Work that this turn posts, and timers that it adds, belong to the
    // next turn: however much work keeps coming, the thread
    // returns to its message queue after each turn (a frame that takes
    // longer than the frame interval would otherwise be followed by the
    // next one within the same turn, for good).
    const TimerId addedUpTo = _impl->nextTimerId - 1;
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(_impl->mutex);
        batch.swap(_impl->posted);
        _impl->wakePending = false;
    }
    for (auto& work : batch) work();
    if (!_impl->manual) runDueTimers(addedUpTo);
}

void EventLoop::drainPosted() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(_impl->mutex);
            batch.swap(_impl->posted);
            _impl->wakePending = false;
        }
        if (batch.empty()) break;
        for (auto& work : batch) work();
    }
    if (!_impl->manual) runDueTimers();
}

TimerId EventLoop::addTimer(TimePoint deadline, std::function<void()> callback) {
    TimerId id = _impl->nextTimerId++;
    _impl->timers.emplace(TimerKey{deadline, id}, std::move(callback));
    _impl->deadlines.emplace(id, deadline);
    armWin32Timer();
    return id;
}

void EventLoop::cancelTimer(TimerId id) {
    auto it = _impl->deadlines.find(id);
    if (it == _impl->deadlines.end()) return;
    const bool earliest = _impl->timers.begin()->first.id == id;
    _impl->timers.erase(TimerKey{it->second, id});
    _impl->deadlines.erase(it);
    // The Win32 timer was armed for this one: it would wake the thread for
    // nothing (a caret that stops blinking when the focus moves).
    if (earliest) armWin32Timer();
}

TimePoint EventLoop::now() const { return _impl->clock->now(); }

void EventLoop::setClock(Clock* clock) {
    _impl->clock = clock ? clock : &steadyClock;
    _impl->manual = dynamic_cast<ManualClock*>(clock);
    armWin32Timer();
}

Clock* EventLoop::manualClock() const { return _impl->manual; }

void EventLoop::runDueTimers(std::optional<TimerId> addedUpTo) {
    const TimePoint until = now();
    while (!_impl->timers.empty()) {
        auto first = _impl->timers.begin();
        if (addedUpTo) {
            // Only timers that were there and due when the turn began; the
            // ones added since wait for the next turn.
            while (first != _impl->timers.end() && first->first.deadline <= until && first->first.id > *addedUpTo) ++first;
            if (first == _impl->timers.end() || first->first.deadline > until) break;
        } else if (first->first.deadline > now()) {
            break;
        }
        auto callback = std::move(first->second);
        _impl->deadlines.erase(first->first.id);
        _impl->timers.erase(first);
        callback();
    }
    armWin32Timer();
}

void EventLoop::armWin32Timer() {
    if (_impl->manual || _impl->timers.empty()) {
        if (_impl->win32TimerArmed) KillTimer(_impl->window, kTimerId);
        _impl->win32TimerArmed = false;
        return;
    }
    auto wait = _impl->timers.begin()->first.deadline - now();
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    ms = std::clamp<long long>(ms, USER_TIMER_MINIMUM, 0x7FFFFFFF);
    SetTimer(_impl->window, kTimerId, static_cast<UINT>(ms), nullptr);
    _impl->win32TimerArmed = true;
}

void EventLoop::advanceManual(ManualClock& clock, Duration by) {
    const TimePoint target = clock._now + by;
    drainPosted();
    while (!_impl->timers.empty() && _impl->timers.begin()->first.deadline <= target) {
        auto first = _impl->timers.begin();
        clock._now = std::max(clock._now, first->first.deadline);
        auto callback = std::move(first->second);
        _impl->deadlines.erase(first->first.id);
        _impl->timers.erase(first);
        callback();
        drainPosted();
    }
    clock._now = target;
}

void ManualClock::advance(Duration by) { EventLoop::instance().advanceManual(*this, by); }

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout) {
    const auto end = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        drainPosted();
        if (done()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return done();
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace ui

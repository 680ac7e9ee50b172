#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ui/async/clock.h"
#include "ui/export.h"

namespace ui {

using TimerId = std::uint64_t;

// The UI thread's event loop. It has no loop of its own: the host's plain
// GetMessageW loop drives it through a message-only window, which receives a
// message when work is posted and one Win32 timer armed for the nearest
// deadline of the engine's timer queue.
//
// There is one loop per process, bound to the thread that first asks for it
// (the UI thread). All application code runs inside it; only `post` may be
// called from other threads.
class UI_API EventLoop {
public:
    static EventLoop& instance();

    // Runs `work` on the UI thread after everything posted before it.
    // Thread-safe.
    void post(std::function<void()> work);

    // Runs `callback` once the clock reaches `deadline`. Timers with the same
    // deadline run in the order they were added. UI thread only.
    TimerId addTimer(TimePoint deadline, std::function<void()> callback);
    // Forgets a timer that has not run yet; unknown ids are ignored.
    void cancelTimer(TimerId id);

    TimePoint now() const;
    // Installs a clock (nullptr: back to the steady clock). Tests only.
    void setClock(Clock* clock);
    Clock* manualClock() const;

    bool isUiThread() const;

    // Test helper: dispatches thread messages and runs posted work and timers
    // until `done` answers true or `realTimeout` of wall time has passed.
    // Returns the last answer of `done`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(30));

    // Runs all work that is already posted (and what it posts in turn).
    void drainPosted();

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

private:
    friend class ManualClock;
    friend struct EventLoopWindow;
    struct Impl;
    EventLoop();
    ~EventLoop();

    // Runs the timers that are due. With `addedUpTo`, only those that were
    // due when the call began and whose ids are not above it; without, also
    // the ones that fall due or are added meanwhile.
    void runDueTimers(std::optional<TimerId> addedUpTo = std::nullopt);
    // One turn of the Win32 loop: the work posted so far, then the timers
    // that existed when the turn began and are due once that work is done.
    void runTurn();
    void advanceManual(ManualClock& clock, Duration by);
    void armWin32Timer();

    Impl* _impl;
};

}  // namespace ui

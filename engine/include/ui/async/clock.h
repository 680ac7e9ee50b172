#pragma once

#include <chrono>

#include "ui/export.h"

namespace ui {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// Where the event loop takes the time from. The loop reads the steady clock
// unless a test installs a ManualClock, which only moves when told to.
class UI_API Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

// A clock that stands still until advanced. Advancing runs every timer that
// falls due on the way, one deadline at a time and in deadline order, with the
// clock set to each timer's deadline while it runs; work posted by a timer
// runs before the next timer. So a 180-second watchdog costs no real time.
//
// Install one with EventLoop::setClock; it must outlive its installation.
class UI_API ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1)) : _now(start) {}

    TimePoint now() const override { return _now; }
    void advance(Duration by);

private:
    friend class EventLoop;
    TimePoint _now;
};

}  // namespace ui

#pragma once

#include <functional>
#include <vector>

#include "screen_info/client.h"
#include "ui/async/task.h"
#include "window_control/client.h"

namespace kavro {

// The wizard's window before its first page: its size, place and title
// (kavro/wizard_window.h), set while it is still hidden.

// The window preparation chain: each step waits for the previous one's
// answer, and a step that fails abandons the rest. The completion steps
// (not resizable, not maximisable, un-maximised when the show command
// maximised it, shown, focused) are started at the end
// and not waited for; `completion`, when given, receives them so that a
// caller can wait after all.
ui::Task<void> _prepareWindow(window_control::WindowControl windowControl, screen_info::ScreenInfo screenInfo,
                              ui::Task<void>* completion = nullptr);
ui::Task<void> _completeWindow(window_control::WindowControl windowControl);

// Prepares the window (when the window-control facility is there) and
// calls `mount` once it is, before the completion steps go on.
ui::Task<void> _showWindowAndMount(std::function<void()> mount);

// Where a window of `windowSize` goes to be centred in the work area of the
// first display whose rectangle (from its work-area origin, with its full
// size) contains `cursor`, or of `primary` when none does.
desktop_space::DesktopPoint _centredPosition(desktop_space::DesktopSize windowSize,
                                             const screen_info::Display& primary,
                                             const std::vector<screen_info::Display>& displays,
                                             desktop_space::DesktopPoint cursor);

}  // namespace kavro

#pragma once

#include <windows.h>

#include <shobjidl.h>
#include <wrl/client.h>

namespace window_control {

// The progress on the top-level window's taskbar button, through the
// shell's ITaskbarList3. The taskbar makes a window's button some time after
// the window is first shown and then sends the window the registered message
// "TaskbarButtonCreated"; calls made before that are lost. So the progress
// asked for is kept, and shown when the message comes, and shown again when
// it comes anew (the taskbar was restarted and made a new button). Where the
// message never comes, because there is no taskbar, nothing is called at all;
// where the taskbar object cannot be made, nothing is shown either.
class TaskbarProgress {
public:
    enum class State { none, normal, error };

    TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // Sees every message of the top-level window, before anyone else.
    void onMessage(HWND window, UINT message);
    // What the button is to show; `value` from 0 to 1, unused for none.
    void show(State state, double value);

private:
    struct Progress {
        State state = State::none;
        double value = 0;
    };

    void _buttonCreated(HWND window);
    void _apply();

    UINT _buttonCreatedMessage = 0;
    // The window whose messages onMessage last let through the message
    // filter.
    HWND _filteredWindow = nullptr;
    // The window whose button the taskbar made; null until it has.
    HWND _buttonWindow = nullptr;
    Microsoft::WRL::ComPtr<ITaskbarList3> _list;
    Progress _wanted;
    // What the button shows now; a new button shows no progress.
    Progress _shown;
};

}  // namespace window_control

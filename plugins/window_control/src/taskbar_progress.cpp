#include "taskbar_progress.h"

#include <cmath>

namespace window_control {

namespace {

// The taskbar takes the progress as a fraction of two integers; this many
// steps are finer than any button is wide.
constexpr ULONGLONG kProgressSteps = 10000;

TBPFLAG flagOf(TaskbarProgress::State state) {
    switch (state) {
        case TaskbarProgress::State::normal: return TBPF_NORMAL;
        case TaskbarProgress::State::error: return TBPF_ERROR;
        case TaskbarProgress::State::none: break;
    }
    return TBPF_NOPROGRESS;
}

}  // namespace

TaskbarProgress::TaskbarProgress() : _buttonCreatedMessage(RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

void TaskbarProgress::onMessage(HWND window, UINT message) {
    if (window != _filteredWindow) {
        // Windows does not let messages from the unelevated taskbar through
        // to the window of an elevated process, as the installer's usually
        // is, unless the window asks for them. That has to happen before the
        // window is first shown, so it is done on the first message seen.
        _filteredWindow = window;
        if (_buttonCreatedMessage != 0) {
            ChangeWindowMessageFilterEx(window, _buttonCreatedMessage, MSGFLT_ALLOW, nullptr);
        }
    }
    if (message == _buttonCreatedMessage && _buttonCreatedMessage != 0) {
        _buttonCreated(window);
    } else if (message == WM_DESTROY && window == _buttonWindow) {
        _buttonWindow = nullptr;
    }
}

void TaskbarProgress::show(State state, double value) {
    _wanted = {state, state == State::none ? 0 : value};
    _apply();
}

void TaskbarProgress::_buttonCreated(HWND window) {
    _buttonWindow = window;
    _shown = {};
    if (!_list) {
        Microsoft::WRL::ComPtr<ITaskbarList3> list;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&list)))) return;
        if (FAILED(list->HrInit())) return;
        _list = std::move(list);
    }
    _apply();
}

void TaskbarProgress::_apply() {
    if (!_buttonWindow || !_list) return;
    Progress from = _shown;
    _shown = _wanted;
    if (_wanted.state != from.state) _list->SetProgressState(_buttonWindow, flagOf(_wanted.state));
    if (_wanted.state == State::none) return;
    // A button that showed no progress has no value to keep.
    if (from.state == State::none || _wanted.value != from.value) {
        auto steps = static_cast<ULONGLONG>(std::llround(_wanted.value * kProgressSteps));
        _list->SetProgressValue(_buttonWindow, steps, kProgressSteps);
    }
}

}  // namespace window_control

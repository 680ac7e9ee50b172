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

TaskbarProgress::TaskbarProgress() : buttonCreatedMessage_(RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

void TaskbarProgress::onMessage(HWND window, UINT message) {
    if (window != filteredWindow_) {
        // Windows does not let messages from the unelevated taskbar through
        // to the window of an elevated process, as the installer's usually
        // is, unless the window asks for them. That has to happen before the
        // window is first shown, so it is done on the first message seen.
        filteredWindow_ = window;
        if (buttonCreatedMessage_ != 0) {
            ChangeWindowMessageFilterEx(window, buttonCreatedMessage_, MSGFLT_ALLOW, nullptr);
        }
    }
    if (message == buttonCreatedMessage_ && buttonCreatedMessage_ != 0) {
        _buttonCreated(window);
    } else if (message == WM_DESTROY && window == buttonWindow_) {
        buttonWindow_ = nullptr;
    }
}

void TaskbarProgress::show(State state, double value) {
    wanted_ = {state, state == State::none ? 0 : value};
    _apply();
}

void TaskbarProgress::_buttonCreated(HWND window) {
    buttonWindow_ = window;
    shown_ = {};
    if (!list_) {
        Microsoft::WRL::ComPtr<ITaskbarList3> list;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&list)))) return;
        if (FAILED(list->HrInit())) return;
        list_ = std::move(list);
    }
    _apply();
}

void TaskbarProgress::_apply() {
    if (!buttonWindow_ || !list_) return;
    Progress from = shown_;
    shown_ = wanted_;
    if (wanted_.state != from.state) list_->SetProgressState(buttonWindow_, flagOf(wanted_.state));
    if (wanted_.state == State::none) return;
    // A button that showed no progress has no value to keep.
    if (from.state == State::none || wanted_.value != from.value) {
        auto steps = static_cast<ULONGLONG>(std::llround(wanted_.value * kProgressSteps));
        list_->SetProgressValue(buttonWindow_, steps, kProgressSteps);
    }
}

}  // namespace window_control

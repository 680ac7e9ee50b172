#include <objbase.h>
#include <shobjidl.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "ui/channels/method_channel.h"
#include "window_control/protocol.h"

// The taskbar progress of the window-control plug-in. Wine has no taskbar:
// it never sends "TaskbarButtonCreated", and its taskbar object accepts
// every call and shows nothing. So the tests put a recording taskbar object
// in its place, registered for the class the plug-in asks COM for, and play
// the taskbar's message themselves.

namespace {

using plugin_test::await;
using window_control::TaskbarProgressState;
using Calls = std::vector<std::string>;

// Plays the shell's taskbar object: every call becomes a line of text.
class RecordedTaskbarList final : public ITaskbarList3 {
public:
    RecordedTaskbarList(Calls& calls, HWND window, HRESULT initResult)
        : _calls(calls), _window(window), _initResult(initResult) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_ITaskbarList || iid == IID_ITaskbarList2 || iid == IID_ITaskbarList3) {
            *out = static_cast<ITaskbarList3*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --_references;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE HrInit() override {
        _calls.push_back("HrInit");
        return _initResult;
    }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
        return record(window, "value " + std::to_string(completed) + "/" + std::to_string(total));
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override {
        const char* names[] = {"none", "indeterminate", "normal", "?", "error", "?", "?", "?", "paused"};
        return record(window, std::string("state ") + (flags <= TBPF_PAUSED ? names[flags] : "?"));
    }

    // Nothing else is expected; a call shows up by its name.
    HRESULT STDMETHODCALLTYPE AddTab(HWND window) override { return record(window, "AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND window) override { return record(window, "DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND window) override { return record(window, "ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND window) override { return record(window, "SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND window, BOOL) override {
        return record(window, "MarkFullscreenWindow");
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND window, HWND) override { return record(window, "RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND window) override { return record(window, "UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND window, HWND) override { return record(window, "SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND window, HWND, DWORD) override {
        return record(window, "SetTabActive");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND window, UINT, LPTHUMBBUTTON) override {
        return record(window, "ThumbBarAddButtons");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND window, UINT, LPTHUMBBUTTON) override {
        return record(window, "ThumbBarUpdateButtons");
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND window, HIMAGELIST) override {
        return record(window, "ThumbBarSetImageList");
    }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON, LPCWSTR) override {
        return record(window, "SetOverlayIcon");
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND window, LPCWSTR) override {
        return record(window, "SetThumbnailTooltip");
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND window, RECT*) override {
        return record(window, "SetThumbnailClip");
    }

private:
    HRESULT record(HWND window, std::string call) {
        if (window != _window) call += " (another window)";
        _calls.push_back(std::move(call));
        return S_OK;
    }

    Calls& _calls;
    HWND _window;
    HRESULT _initResult;
    ULONG _references = 1;
};

// Makes the recorded taskbar objects, or fails to, as COM's class factory
// for the taskbar's class in this process.
class RecordedTaskbarClass final : public IClassFactory {
public:
    // The two results are set by a test to choose where making a taskbar object fails: in
    // CreateInstance, or later in HrInit. An object takes its copy of initResult when it is made,
    // so a change affects the next object and not one that exists.
    HRESULT createResult = S_OK;
    HRESULT initResult = S_OK;
    // Counts attempts, including those that fail.
    int made = 0;
    Calls calls;
    // Handed to each new object, so it has to be set before the plug-in asks for one.
    HWND window = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            // No AddRef is needed here, since the counts of this class are fixed and do not
            // control its life.
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory lives as long as the test; COM's references do not own it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        // Counted before the checks below, which is how the failure test sees an attempt that gave
        // no object.
        ++made;
        // The recorded object cannot be part of an outer one, and COM has this code for saying so.
        if (outer) return CLASS_E_NOAGGREGATION;
        if (FAILED(createResult)) return createResult;
        auto* list = new RecordedTaskbarList(calls, window, initResult);
        // The new object holds one reference and a successful query adds the caller's. Releasing
        // the first leaves exactly the caller's; after a failed query it is the last one, and the
        // object deletes itself.
        HRESULT result = list->QueryInterface(iid, out);
        list->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

class TaskbarProgressPlugin : public plugin_test::PluginFixture {
protected:
    void SetUp() override {
        // As in the host, whose UI thread is a single-threaded apartment.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(SUCCEEDED(CoRegisterClassObject(CLSID_TaskbarList, &taskbar, CLSCTX_INPROC_SERVER,
                                                    REGCLS_MULTIPLEUSE, &_registration)));
        PluginFixture::SetUp();
        taskbar.window = window;
    }
    void TearDown() override {
        PluginFixture::TearDown();
        CoRevokeClassObject(_registration);
        CoUninitialize();
    }

    // What the taskbar sends a window once it has made its button.
    void taskbarMadeTheButton() { SendMessageW(window, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0); }

    // The calls that the request made, and only those.
    Calls callsOf(TaskbarProgressState state, double value) {
        // The log grows across requests, so its length beforehand marks where the lines of this
        // request begin.
        std::size_t before = taskbar.calls.size();
        EXPECT_TRUE(await(control.setTaskbarProgress(state, value)).has_value());
        return Calls(taskbar.calls.begin() + static_cast<std::ptrdiff_t>(before), taskbar.calls.end());
    }

    RecordedTaskbarClass taskbar;

private:
    DWORD _registration = 0;
};

TEST_F(TaskbarProgressPlugin, ShowsTheProgressAskedForOnceTheButtonExists) {
    // The request succeeds although there is no button to show it on; its value is kept for later.
    EXPECT_EQ(callsOf(TaskbarProgressState::normal, 0.05), Calls{});
    EXPECT_EQ(taskbar.made, 0) << "no taskbar object before the button exists";

    taskbarMadeTheButton();
    // The object is started before its first use, then the state goes out ahead of the value: 0.05
    // × 10000 = 500.
    EXPECT_EQ(taskbar.calls, (Calls{"HrInit", "state normal", "value 500/10000"}))
        << "what was asked for before is shown now";

    struct Step {
        TaskbarProgressState state;
        double value;
        Calls calls;
    };
    // The steps build on each other, because only what differs from the button's present state is
    // sent. After 500 the first step changes the value alone, the second repeats it and sends
    // nothing, and the third changes the state alone. Going to none sends no value, although the
    // last one was 5000.
    const Step steps[] = {
        {TaskbarProgressState::normal, 0.1, {"value 1000/10000"}},
        {TaskbarProgressState::normal, 0.1, {}},
        {TaskbarProgressState::error, 0.1, {"state error"}},
        {TaskbarProgressState::error, 0.5, {"value 5000/10000"}},
        {TaskbarProgressState::none, 0, {"state none"}},
        {TaskbarProgressState::none, 0, {}},
        // A button that showed nothing is given its value again.
        {TaskbarProgressState::normal, 0.5, {"state normal", "value 5000/10000"}},
        {TaskbarProgressState::normal, 1, {"value 10000/10000"}},
        {TaskbarProgressState::error, 0.22, {"state error", "value 2200/10000"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "state " << int(step.state) << ", value " << step.value);
        EXPECT_EQ(callsOf(step.state, step.value), step.calls);
    }

    // A restarted taskbar makes a new button, which shows nothing until it
    // is told again; the taskbar object is kept.
    taskbar.calls.clear();
    taskbarMadeTheButton();
    // No HrInit this time, and both lines are sent although neither state nor value changed since
    // the last request.
    EXPECT_EQ(taskbar.calls, (Calls{"state error", "value 2200/10000"}));
    EXPECT_EQ(taskbar.made, 1);
}

// A new button already shows nothing, so neither announcing it nor asking for none produces a
// state line. The object itself is still made and started.
TEST_F(TaskbarProgressPlugin, NothingIsCalledOnAButtonThatShowsNoProgress) {
    taskbarMadeTheButton();
    EXPECT_EQ(taskbar.calls, Calls{"HrInit"});
    EXPECT_EQ(callsOf(TaskbarProgressState::none, 0), Calls{});
}

TEST_F(TaskbarProgressPlugin, WithoutATaskbarObjectNothingIsShownAndNothingFails) {
    struct Case {
        const char* what;
        HRESULT createResult;
        HRESULT initResult;
        Calls calls;
    };
    const Case cases[] = {
        {"the class cannot be made", REGDB_E_CLASSNOTREG, S_OK, {}},
        {"the object does not start", S_OK, E_FAIL, {"HrInit"}},
    };
    // Runs along with the factory's count. Finding 2 in the second round also proves that the two
    // requests of the first round made no attempt of their own; a new attempt comes with a new
    // button.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        taskbar.createResult = c.createResult;
        taskbar.initResult = c.initResult;
        taskbar.calls.clear();
        taskbarMadeTheButton();
        EXPECT_EQ(taskbar.made, ++made);
        EXPECT_EQ(callsOf(TaskbarProgressState::normal, 0.3), Calls{});
        EXPECT_EQ(callsOf(TaskbarProgressState::error, 0.3), Calls{});
        // Covers the whole round: an object that failed to start gets its HrInit and no further
        // call.
        EXPECT_EQ(taskbar.calls, c.calls);
    }

    // The next button tries again, and shows what was asked for meanwhile.
    taskbar.createResult = S_OK;
    taskbar.initResult = S_OK;
    taskbar.calls.clear();
    taskbarMadeTheButton();
    // The last request wins: error at 0.3 is shown as 3000/10000, and the normal state asked for
    // before it leaves no trace.
    EXPECT_EQ(taskbar.calls, (Calls{"HrInit", "state error", "value 3000/10000"}));
}

TEST_F(TaskbarProgressPlugin, RejectsWhatItCannotShow) {
    taskbarMadeTheButton();
    // The raw channel can carry a missing key or a value of the wrong type, which the client's
    // typed call cannot express.
    ui::MethodChannel channel(window_control::protocol::kChannel, &messenger);
    // Beside missing and mistyped entries there are values just outside 0 to 1 and a state name
    // that is not accepted. NaN needs its own case, since it compares false with both limits and
    // would slip through a check for "below 0 or above 1".
    const ui::Value arguments[] = {
        ui::Value::Map{},
        ui::Value::Map{{"state", "paused"}, {"value", 0.5}},
        ui::Value::Map{{"state", "normal"}},
        ui::Value::Map{{"state", "normal"}, {"value", "half"}},
        ui::Value::Map{{"state", "error"}, {"value", 1.5}},
        ui::Value::Map{{"state", "normal"}, {"value", -0.1}},
        ui::Value::Map{{"state", "normal"}, {"value", std::numeric_limits<double>::quiet_NaN()}},
    };
    for (const ui::Value& value : arguments) {
        auto answer = await(channel.invoke(window_control::protocol::kSetTaskbarProgress, value));
        // Stops here on an unexpected success, because reading error() of an expected that holds a
        // value is undefined.
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().code, ui::ChannelError::badArguments);
    }
    // The one line comes from announcing the button at the start.
    EXPECT_EQ(taskbar.calls, Calls{"HrInit"}) << "nothing was shown";
}

}  // namespace

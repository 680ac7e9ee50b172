#pragma once

#include <windows.h>
#include <oleacc.h>

#include <optional>
#include <string>
#include <vector>

// What a screen reader learns about the program's window: its accessible
// objects, read from this process through MSAA as a reader in another
// process reads them.
namespace e2e {

struct AccessibleItem {
    long role = 0;
    std::string name;
    std::string value;
    HRESULT valueResult = E_FAIL;  // E_ACCESSDENIED for a hidden key
    std::string description;
    long states = 0;
    RECT rect{};  // screen pixels
    std::vector<AccessibleItem> items;  // a list's lines

    bool focused() const { return states & STATE_SYSTEM_FOCUSED; }
    bool unavailable() const { return states & STATE_SYSTEM_UNAVAILABLE; }
    bool isProtected() const { return states & STATE_SYSTEM_PROTECTED; }
};

class ScreenReader {
public:
    // `view` is the window that serves the objects (the program's view).
    explicit ScreenReader(HWND view) : _view(view) {}

    // The window's objects in reading order; empty when it cannot be read.
    std::vector<AccessibleItem> read() const;
    // The first object of this role and name.
    std::optional<AccessibleItem> find(long role, const std::string& name) const;
    std::optional<AccessibleItem> focused() const;

private:
    HWND _view;
};

// One WinEvent as a screen reader hears it: the event, and the object it is
// about, read through AccessibleObjectFromEvent when it arrived.
struct HeardEvent {
    DWORD event = 0;
    long role = 0;
    std::string name;
    std::string description;
    std::string value;
};

// Records the WinEvents that the program's view raises (alerts, focus,
// name, value and live-region changes), as a reader in another process
// receives them: an out-of-context hook, delivered while this thread pumps
// its messages. Hooks every process from its creation on, so that it hears
// a window that is not there yet; only windows of the view's class count.
class EventRecorder {
public:
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    bool listening() const { return _hook != nullptr; }
    const std::vector<HeardEvent>& heard() const { return _heard; }
    void clear() { _heard.clear(); }

private:
    static void CALLBACK hook(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD);
    HWINEVENTHOOK _hook = nullptr;
    std::vector<HeardEvent> _heard;
};

// One line per event ("alert \"Installing\""), for failure messages.
std::string describe(const std::vector<HeardEvent>& events);

// One line per object ("button Next [unavailable]"), for failure messages.
std::string describe(const std::vector<AccessibleItem>& items);

}  // namespace e2e

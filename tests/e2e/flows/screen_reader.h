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
    explicit ScreenReader(HWND view) : view_(view) {}

    // The window's objects in reading order; empty when it cannot be read.
    std::vector<AccessibleItem> read() const;
    // The first object of this role and name.
    std::optional<AccessibleItem> find(long role, const std::string& name) const;
    std::optional<AccessibleItem> focused() const;

private:
    HWND view_;
};

// One line per object ("button Next [unavailable]"), for failure messages.
std::string describe(const std::vector<AccessibleItem>& items);

}  // namespace e2e

#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../e2e_support.h"
#include "screen_reader.h"

// The real wizard, used as a person uses it: controls are found by role and
// name through what a screen reader sees, clicked and typed into with the X
// server's input, and their texts read back the same way.
namespace e2e {

// Pages by the title a reader hears first.
inline constexpr char kWelcomeTitle[] = "Welcome to the Kavro Tunnel\nGateway Installer";
inline constexpr char kDetailsTitle[] = "PBX Connection Details";
inline constexpr char kProgressTitle[] = "Installing";
inline constexpr char kSuccessHeading[] = "Completing the Kavro Proxy Setup Wizard";
inline constexpr char kFailureHeading[] = "Kavro Proxy setup did not complete";

class WizardDriver {
public:
    // Starts kavro_tunnel.exe and waits until its window is prepared at `dpi`
    // (the display's setting, which the caller has made).
    explicit WizardDriver(unsigned dpi = 96);

    // Whether the window came up prepared and readable; why not otherwise.
    bool ready() const { return _failure.empty(); }
    const std::string& failure() const { return _failure; }

    Program& program() { return _program; }
    const ScreenReader& reader() const { return *_reader; }
    unsigned dpi() const { return _dpi; }

    std::optional<AccessibleItem> find(long role, const std::string& name) const { return _reader->find(role, name); }
    bool shows(long role, const std::string& name) const { return find(role, name).has_value(); }
    bool showsText(const std::string& text) const { return shows(ROLE_SYSTEM_STATICTEXT, text); }
    std::optional<AccessibleItem> button(const std::string& name) const { return find(ROLE_SYSTEM_PUSHBUTTON, name); }
    std::optional<AccessibleItem> field(const std::string& name) const { return find(ROLE_SYSTEM_TEXT, name); }
    // A button that is there and can (or cannot) be pressed.
    bool enabled(const std::string& name) const {
        auto b = button(name);
        return b && !b->unavailable();
    }
    bool disabled(const std::string& name) const {
        auto b = button(name);
        return b && b->unavailable();
    }
    // A field as read now; a field that is not there reads as one with the
    // name "(missing)", which no expectation of a real field matches.
    AccessibleItem fieldNow(const std::string& name) const {
        return field(name).value_or(AccessibleItem{.name = "(missing)", .value = "(missing)", .description = "(missing)"});
    }

    // Waits (keeping this thread's messages moving) until `done` holds.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits until the page with this title (or heading) is shown alone: the
    // page before it has faded out.
    bool waitForPage(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Clicks the centre of the control with this role and name; false when
    // the reader does not find it.
    bool click(long role, const std::string& name);
    bool clickButton(const std::string& name) { return click(ROLE_SYSTEM_PUSHBUTTON, name); }
    // Presses Tab until the control with this name has the focus.
    bool tabTo(const std::string& name, int most = 12);

    // What everything the reader sees reads as, for failure messages.
    std::string screen() const { return describe(_reader->read()); }

    // The view's rectangle on the screen.
    RECT viewRect() const;
    // Saves a picture of the page under the build's screenshot folder as
    // `<name>_<dpi>.png`.
    void screenshot(const std::string& name) const;

private:
    unsigned _dpi;
    Program _program;
    HWND _view = nullptr;
    std::unique_ptr<ScreenReader> _reader;
    std::string _failure;
};

// The folder that the end-to-end tests put their pictures in.
std::filesystem::path screenshotFolder();

}  // namespace e2e

/*
 * Starts the program, finds its view window and steers the pages with simulated clicks and keys,
 * looking controls up in a fresh accessibility read each time. The constructor stops at the first
 * step that fails and leaves the reason in _failure. Until the window is prepared there is no
 * reader, so callers check ready() before they look for a control.
 */
#include "wizard_driver.h"

#include "x_display.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// With a null parent FindWindowExW would search the top-level windows instead, hence the check.
HWND viewOf(HWND top) { return top ? FindWindowExW(top, nullptr, L"KavroWidgetView", nullptr) : nullptr; }

// The fade from one page to the next.
constexpr auto kPageFade = 250ms;

}  // namespace

fs::path screenshotFolder() { return testFolder() / "screenshots" / "window"; }

WizardDriver::WizardDriver(unsigned dpi) : _dpi(dpi), _program(Launch{}) {
    if (!_program.started()) {
        _failure = "kavro_tunnel.exe did not start";
        return;
    }
    auto prepared = _program.waitUntilPrepared(dpi);
    if (!prepared.prepared) {
        _failure = "the window is not prepared: " +
                   (prepared.window ? preparedDifferences(prepared.window, dpi) : std::string("no window"));
        return;
    }
    _view = viewOf(prepared.window);
    _reader = std::make_unique<ScreenReader>(_view);
    if (!_view || !waitFor([&] { return showsText(kWelcomeTitle); })) _failure = "the welcome page cannot be read";
}

bool WizardDriver::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return _program.waitFor(done, timeout);
}

bool WizardDriver::waitForPage(const std::string& title, std::chrono::milliseconds timeout) {
    if (!waitFor([&] { return showsText(title); }, timeout)) return false;
    // The reader no longer sees the page that fades out; the pointer should
    // not meet it either.
    auto until = std::chrono::steady_clock::now() + kPageFade + 100ms;
    // Waits 250 + 100 = 350 ms through waitFor() rather than a plain sleep, so that this thread's
    // messages keep moving.
    waitFor([&] { return std::chrono::steady_clock::now() >= until; });
    return true;
}

bool WizardDriver::click(long role, const std::string& name) {
    auto item = find(role, name);
    if (!item) return false;
    x_display::click(item->rect);
    return true;
}

bool WizardDriver::tabTo(const std::string& name, int most) {
    auto focusedName = [&] {
        auto focused = _reader->focused();
        return focused ? focused->name : std::string();
    };
    std::string current = focusedName();
    // Presses nothing when the control already has the focus. After each Tab it waits up to 3 s
    // for the focused name to change, so the next press is not decided on the old focus; twelve
    // presses can take about 36 s at worst.
    for (int i = 0; i < most && current != name; ++i) {
        x_display::key("Tab");
        // Focus moves with the next frame.
        const std::string before = current;
        waitFor([&] { return (current = focusedName()) != before; }, 3s);
    }
    return current == name;
}

RECT WizardDriver::viewRect() const {
    RECT rect{};
    GetWindowRect(_view, &rect);
    return rect;
}

void WizardDriver::screenshot(const std::string& name) const {
    x_display::screenshot(viewRect(), screenshotFolder() / (name + "_" + std::to_string(_dpi) + ".png"));
}

}  // namespace e2e

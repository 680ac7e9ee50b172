#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The X display that Wine draws on, used the way a person at the screen
// would: the pointer and the keyboard through the X server's test input
// (xdotool), and pictures of the screen (ImageMagick's import). Both are
// Linux programs, which Wine starts like Windows ones when given their
// Unix path; on Windows there is no such display and `available` says no.
namespace e2e::x_display {

// Whether this runs under Wine with xdotool and import at hand.
bool available();

// The Unix path of a Windows path (Wine only).
std::string unixPath(const std::filesystem::path& path);

// Moves the pointer to a point of the screen and clicks the left button.
void click(POINT point);
void click(const RECT& rect);
// Types text through the keyboard, one key after another.
void type(const std::string& text);
// Presses one key or chord in xdotool's names: "Tab", "space", "Return",
// "alt+F4", "shift+Tab".
void key(const std::string& keys);

// Saves a picture of a rectangle of the screen as PNG.
void screenshot(const RECT& rect, const std::filesystem::path& file);

// The pixels of a rectangle of the screen, as 0xRRGGBB, row after row.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};
std::optional<Pixels> grab(const RECT& rect);

}  // namespace e2e::x_display

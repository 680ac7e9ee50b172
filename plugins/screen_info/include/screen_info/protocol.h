#pragma once

// What the screen-information plug-in and its client say to each other.
// Every size is in logical pixels (1/96 inch) of the display it lies on, as
// doubles. Positions share one space across displays: each display keeps its
// physical origin, and offsets inside it are in its logical pixels, so that
// displays of different scale never overlap. The window-control plug-in
// reads positions the same way.
//
// A display is the map {id, name, size: {width, height}, visiblePosition:
// {x, y}, visibleSize: {width, height}, scaleFactor}: the full size of the
// display, and the origin and size of its work area (the display without
// the task bar and docked bars).
namespace screen_info::protocol {

inline constexpr char kChannel[] = "kavro/screen_info";

inline constexpr char kGetPrimaryDisplay[] = "getPrimaryDisplay";
inline constexpr char kGetAllDisplays[] = "getAllDisplays";  // a list of displays
inline constexpr char kGetCursorScreenPoint[] = "getCursorScreenPoint";  // {x, y}

}  // namespace screen_info::protocol

#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ui/async/task.h"
#include "ui/channels/method_channel.h"

// The application's side of the screen-information plug-in.
namespace screen_info {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// One display, in logical pixels. The work area's origin and size are
// missing when the system does not tell them.
struct Display {
    std::string id;
    std::string name;
    Size size;
    std::optional<Point> visiblePosition;
    std::optional<Size> visibleSize;
    double scaleFactor = 1.0;
    bool operator==(const Display&) const = default;
};

template <class T>
using Result = ui::Task<std::expected<T, ui::ChannelError>>;

class ScreenInfo {
public:
    // Without a messenger, the running engine's.
    explicit ScreenInfo(ui::Messenger* messenger = nullptr);

    Result<Display> getPrimaryDisplay() const;
    Result<std::vector<Display>> getAllDisplays() const;
    Result<Point> getCursorScreenPoint() const;

private:
    ui::MethodChannel channel_;
};

// Reads a display from its channel form; nothing when the shape is wrong.
std::optional<Display> displayFromValue(const ui::Value& value);

}  // namespace screen_info

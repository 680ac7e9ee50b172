#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "desktop_space/geometry.h"
#include "ui/async/task.h"
#include "ui/channels/method_channel.h"

// The application's side of the screen-information plug-in.
namespace screen_info {

// One display, in the desktop's logical pixels. The work area's origin and
// size are missing when the system does not tell them.
struct Display {
    std::string id;
    std::string name;
    desktop_space::DesktopSize size;
    std::optional<desktop_space::DesktopPoint> visiblePosition;
    std::optional<desktop_space::DesktopSize> visibleSize;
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
    Result<desktop_space::DesktopPoint> getCursorScreenPoint() const;

private:
    ui::MethodChannel _channel;
};

// Reads a display from its channel form; nothing when the shape is wrong.
std::optional<Display> displayFromValue(const ui::Value& value);

}  // namespace screen_info

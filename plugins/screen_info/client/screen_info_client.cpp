#include "screen_info/client.h"

#include "screen_info/protocol.h"

namespace screen_info {

namespace {

namespace p = protocol;

using desktop_space::DesktopPoint;
using desktop_space::DesktopSize;

// A null value, an absent key and an entry that is not a number all give nullopt, so callers can
// hand over the result of find unchecked.
std::optional<double> number(const ui::Value* value, const char* key) {
    auto entry = value ? value->find(key) : nullptr;
    double storage = 0;
    auto n = entry ? entry->asNumber(storage) : nullptr;
    if (!n) return std::nullopt;
    return *n;
}

std::optional<DesktopPoint> pointFromValue(const ui::Value* value) {
    auto x = number(value, "x"), y = number(value, "y");
    if (!x || !y) return std::nullopt;
    return DesktopPoint{*x, *y};
}

std::optional<DesktopSize> sizeFromValue(const ui::Value* value) {
    auto width = number(value, "width"), height = number(value, "height");
    if (!width || !height) return std::nullopt;
    return DesktopSize{*width, *height};
}

ui::ChannelError unexpectedAnswer(const char* method) {
    return {ui::ChannelError::malformed, std::string("Unexpected answer to ") + method + "."};
}

}  // namespace

std::optional<Display> displayFromValue(const ui::Value& value) {
    auto size = sizeFromValue(value.find("size"));
    // The size is the one field a display cannot do without; the others fall back to defaults or
    // stay empty.
    if (!size) return std::nullopt;
    Display display;
    display.size = *size;
    // An id of another type is ignored and leaves the default in place.
    if (auto id = value.find("id"); id && id->asString()) display.id = *id->asString();
    if (auto name = value.find("name"); name && name->asString()) display.name = *name->asString();
    display.visiblePosition = pointFromValue(value.find("visiblePosition"));
    display.visibleSize = sizeFromValue(value.find("visibleSize"));
    // Without a usable scale factor the display counts as unscaled.
    display.scaleFactor = number(&value, "scaleFactor").value_or(1.0);
    return display;
}

ScreenInfo::ScreenInfo(ui::Messenger* messenger) : _channel(p::kChannel, messenger) {}

Result<Display> ScreenInfo::getPrimaryDisplay() const {
    auto answer = co_await _channel.invoke(p::kGetPrimaryDisplay);
    if (!answer) co_return std::unexpected(answer.error());
    if (auto display = displayFromValue(*answer)) co_return *display;
    co_return std::unexpected(unexpectedAnswer(p::kGetPrimaryDisplay));
}

Result<std::vector<Display>> ScreenInfo::getAllDisplays() const {
    auto answer = co_await _channel.invoke(p::kGetAllDisplays);
    if (!answer) co_return std::unexpected(answer.error());
    auto list = answer->asList();
    if (!list) co_return std::unexpected(unexpectedAnswer(p::kGetAllDisplays));
    std::vector<Display> displays;
    for (const auto& item : *list) {
        auto display = displayFromValue(item);
        if (!display) co_return std::unexpected(unexpectedAnswer(p::kGetAllDisplays));
        displays.push_back(std::move(*display));
    }
    co_return displays;
}

Result<desktop_space::DesktopPoint> ScreenInfo::getCursorScreenPoint() const {
    auto answer = co_await _channel.invoke(p::kGetCursorScreenPoint);
    if (!answer) co_return std::unexpected(answer.error());
    if (auto point = pointFromValue(&*answer)) co_return *point;
    co_return std::unexpected(unexpectedAnswer(p::kGetCursorScreenPoint));
}

}  // namespace screen_info

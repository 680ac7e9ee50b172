#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ui {

// The bytes of a packaged asset, or nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> loadAssetBytes(std::string_view key);

}  // namespace ui

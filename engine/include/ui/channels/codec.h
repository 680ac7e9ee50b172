#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/channels/value.h"
#include "ui/export.h"

namespace ui {

using Bytes = std::vector<std::uint8_t>;

// The channel codec: one type byte per value, integers and doubles as eight
// little-endian bytes, strings as a length and their UTF-8 bytes, lists and
// maps as a count and their entries. Map keys keep their sorted order, so
// equal values give equal bytes.
UI_API Bytes encodeValue(const Value& value);

// The value encoded in `bytes`, or nothing when the bytes are not exactly one
// well-formed value (truncated, trailing bytes, unknown type byte, nesting
// deeper than the decoder accepts).
UI_API std::optional<Value> decodeValue(std::span<const std::uint8_t> bytes);

}  // namespace ui

#pragma once

#include <dwrite_1.h>

#include <cstddef>
#include <string>
#include <vector>

#include "render/render_system.h"
#include "ui/render/text.h"

namespace ui {

// Shared by TextLayout and the Canvas that draws it.
struct TextLayout::Impl {
    struct Run {
        UINT32 begin = 0;  // UTF-16 offsets
        UINT32 length = 0;
        Color color;
    };

    std::string text;
    std::vector<UINT32> byteOfUnit;  // UTF-16 offset -> byte offset; one past the end too
    render::ComPtr<IDWriteTextLayout> layout;
    std::vector<Run> runs;
    Size size;
    float widthWithTrailing = 0;

    UINT32 unitOfByte(std::size_t byte) const;
    std::size_t byteOfUnitClamped(UINT32 unit) const;
};

}  // namespace ui

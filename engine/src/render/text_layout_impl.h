#pragma once

#include <dwrite_1.h>

#include <cstddef>
#include <cstdint>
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
    // Equal for layouts made from the same spans and options, which draw
    // the same pixels.
    std::uint64_t contentKey = 0;
    std::vector<UINT32> byteOfUnit;  // UTF-16 offset -> byte offset; one past the end too
    render::ComPtr<IDWriteTextLayout> layout;
    std::vector<Run> runs;
    Size size;
    float widthWithTrailing = 0;

    // Caret geometry, worked out from cluster and line metrics rather than
    // asked of DirectWrite's hit testing, which Wine does not implement.
    struct Cluster {
        UINT32 begin = 0;  // UTF-16 offset
        UINT32 length = 0;
        float width = 0;
        bool newline = false;
    };
    struct Line {
        UINT32 begin = 0;
        UINT32 length = 0;  // including trailing white space and the line break
        UINT32 newlineLength = 0;
        std::size_t firstCluster = 0;
        std::size_t clusterCount = 0;
        float left = 0;  // alignment offset
        float top = 0;
        float height = 0;
    };
    std::vector<Cluster> clusters;
    std::vector<Line> lines;

    void measureGeometry(float boxWidth, TextAlign align);
    const Line& lineOfUnit(UINT32 unit) const;
    // x of a caret before `unit`, which lies within `line`.
    float xInLine(const Line& line, UINT32 unit) const;
    UINT32 unitAt(Point p) const;

    UINT32 unitOfByte(std::size_t byte) const;
    std::size_t byteOfUnitClamped(UINT32 unit) const;
};

}  // namespace ui

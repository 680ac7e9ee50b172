#pragma once

#include <memory>
#include <vector>

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"

namespace ui {

// How children share a row's or column's main axis.
enum class MainAxis { start, end, center, spaceBetween, spaceAround, spaceEvenly };
// Where children sit across it; `stretch` makes them as wide (column) or as
// high (row) as the row or column.
enum class CrossAxis { start, end, center, stretch };
// `max`: take all the space along the main axis; `min`: only what the
// children need.
enum class MainSize { max, min };

// Children top to bottom. Fixed children take their own height; Expanded
// children share what is left by their flex factors; `spacing` goes between
// neighbours (never before the first or after the last).
struct Column {
    MainAxis mainAxis = MainAxis::start;
    CrossAxis crossAxis = CrossAxis::center;
    MainSize mainSize = MainSize::max;
    float spacing = 0;
    std::vector<Widget> children;
};

// Children left to right, otherwise like Column.
struct Row {
    MainAxis mainAxis = MainAxis::start;
    CrossAxis crossAxis = CrossAxis::center;
    MainSize mainSize = MainSize::max;
    float spacing = 0;
    std::vector<Widget> children;
};

// A child of a Row or Column that gets a share of the free space: `flex`
// parts of it (5 and 4 split it 5:4).
enum class FlexFit { tight, loose };
struct Expanded {
    Widget child;
    int flex = 1;
    // tight: exactly its share; loose: at most its share.
    FlexFit fit = FlexFit::tight;
};

// Empty space that takes a share of the free space, like an empty Expanded.
struct Spacer {
    int flex = 1;
};

// Fixed empty space along the main axis of the Row or Column it is in.
struct Gap {
    float size = 0;
};

UI_API std::unique_ptr<Element> makeElement(const Column&);
UI_API std::unique_ptr<Element> makeElement(const Row&);
UI_API std::unique_ptr<Element> makeElement(const Expanded&);
UI_API std::unique_ptr<Element> makeElement(const Spacer&);
UI_API std::unique_ptr<Element> makeElement(const Gap&);

}  // namespace ui

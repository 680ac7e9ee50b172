#pragma once

#include "ui/core/element.h"
#include "ui/core/pipeline.h"
#include "ui/render/canvas.h"
#include "ui/widgets/theme.h"

namespace ui {

// The ring that shows which element has the keyboard focus: 2 pixels wide,
// 3 pixels outside `box`, and only while the focus was moved by the
// keyboard (a click focuses without it).
inline void paintFocusRing(const Element& element, Canvas& canvas, Rect box, float radius) {
    if (!element.hasFocus() || !element.pipelineRef().focusVisible()) return;
    canvas.strokeRoundRect(box.inflated(3), radius + 3, *themeOf(element).data.focusColor, 2);
}

}  // namespace ui

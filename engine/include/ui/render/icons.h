#pragma once

namespace ui {

// Our own small vector icon set, drawn by Canvas::drawIcon as paths on a
// 24 × 24 design grid scaled to the requested box. The circled and cloud
// icons are drawn in outline; the others have a single style.
enum class IconKind {
    phoneInTalk,    // a handset with sound waves
    swapVert,       // an up and a down arrow side by side
    cloud,
    info,           // "i" in a circle
    visibility,     // an open eye
    visibilityOff,  // the eye crossed out
    checkCircle,    // a tick in a circle
    errorCircle,    // "!" in a circle
};

}  // namespace ui

#pragma once

#include "ui/core/element.h"
#include "ui/core/widget.h"

namespace kavro {

inline constexpr char kBackdropAsset[] = "assets/branding/backgrounds/wizard_backdrop.png";
inline constexpr char kRingsAsset[] = "assets/branding/backgrounds/hero_rings.png";

// The backdrop picture behind every page's content: it covers all the space
// it is given (scaled uniformly, centred, the overflow cropped), with
// `child` laid over it at the same size.
struct KavroBackdrop {
    ui::Widget child;

    ui::Widget build(ui::BuildContext& context) const;
};

}  // namespace kavro

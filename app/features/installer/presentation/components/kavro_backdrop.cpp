#include "features/installer/presentation/components/kavro_backdrop.h"

#include "core/theme/app_theme.h"
#include "ui/layout/box.h"
#include "ui/widgets/image.h"
#include "ui/widgets/theme.h"

namespace kavro {

ui::Widget KavroBackdrop::build(ui::BuildContext& context) const {
    // High contrast shows no pictures: the page's own plain background.
    if (paletteOf(ui::themeOf(context)).highContrast) return child;
    return ui::Stack{.fit = ui::StackFit::expand,
                     .children = {ui::AssetImage{.asset = kBackdropAsset,
                                                 .fit = ui::ImageFit::cover,
                                                 .quality = ui::InterpolationQuality::medium},
                                  child}};
}

}  // namespace kavro

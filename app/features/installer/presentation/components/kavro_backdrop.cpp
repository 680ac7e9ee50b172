/*
 * Stacks the page's content over one image: the expanding stack gives both its full size, and the
 * content comes second so that it is painted on top.
 */
#include "features/installer/presentation/components/kavro_backdrop.h"

#include "ui/layout/box.h"
#include "ui/widgets/image.h"

namespace kavro {

ui::Widget KavroBackdrop::build(ui::BuildContext&) const {
    return ui::Stack{.fit = ui::StackFit::expand,
                     .children = {ui::AssetImage{.asset = kBackdropAsset,
                                                 .fit = ui::ImageFit::cover,
                                                 .quality = ui::InterpolationQuality::medium},
                                  child}};
}

}  // namespace kavro

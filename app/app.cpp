#include "app.h"

#include "ui/layout/box.h"
#include "ui/render/color.h"
#include "ui/view.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace kavro {

namespace {

// Until the wizard's pages are in place, the shell shows the window title
// on the page background, in the wizard's colours.
ui::Widget placeholderShell() {
    const ui::Color pageBackground = ui::Color::argb(0xFF0A162E);
    const ui::Color text = ui::Color::argb(0xFFF2F6FC);
    ui::ThemeData theme{
        .colorScheme = {.primary = ui::Color::argb(0xFF2D7FF9), .surface = pageBackground, .onSurface = text},
        .fontFamily = "Segoe UI",
        .textColor = text,
        .pageBackground = pageBackground,
    };
    return ui::Theme{theme, ui::DecoratedBox{.color = pageBackground,
                                             .child = ui::Center{.child = ui::Text{.text = "Setup - Kavro Proxy"}}}};
}

}  // namespace

void mountInstallerApp() { ui::runApp(placeholderShell()); }

}  // namespace kavro

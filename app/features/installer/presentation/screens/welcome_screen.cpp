#include "features/installer/presentation/screens/welcome_screen.h"

#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/components/kavro_backdrop.h"
#include "features/installer/presentation/components/wizard_scaffold.h"
#include "ui/io/process.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialog_page.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/image.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace kavro {

ui::Widget KavroWordmark::build(ui::BuildContext& context) const {
    const Palette colors = paletteOf(ui::themeOf(context));
    ui::TextStyle word{.family = "Segoe UI", .size = 34, .weight = 700, .letterSpacing = -0.5f,
                       .color = colors.lightText};
    return ui::RichText{.spans = {{"Kavr", word}, {"o", ui::withColor(word, colors.accent)}},
                        .wrap = ui::TextWrap::noWrap};
}

ui::Widget _tile(ui::IconKind icon, std::string label, const Palette& palette) {
    return ui::SizedBox{
        .width = 220,
        .child = ui::DecoratedBox{
            .color = palette.panelFill,
            .border = ui::Border{palette.rule},
            .radius = 4,
            .padding = ui::EdgeInsets{16, 14, 16, 14},
            .child = ui::Row{.children = {ui::Icon{icon, 20, palette.accent}, ui::Gap{12},
                                          ui::Expanded{ui::Text{std::move(label),
                                                                ui::TextStyle{.size = 12, .color = palette.mutedText}}}}}}};
}

ui::Widget _connector(const Palette& palette) {
    return ui::SizedBox{.width = 1, .height = 20, .child = ui::DecoratedBox{.color = palette.rule}};
}

ui::Widget HeroPanel::build(ui::BuildContext& context) const {
    const Palette colors = paletteOf(ui::themeOf(context));
    ui::Widget tiles = ui::Center{ui::Column{
        .mainAxis = ui::MainAxis::center,
        .mainSize = ui::MainSize::min,
        .children = {_tile(ui::IconKind::phoneInTalk, "IP Phones", colors), _connector(colors),
                     _tile(ui::IconKind::swapVert, "Kavro Proxy  \xC2\xB7  this PC", colors), _connector(colors),
                     _tile(ui::IconKind::cloud, "Kavro Cloud PBX", colors)}}};
    // High contrast shows no pictures.
    if (colors.highContrast) return tiles;
    // The rings keep their 380 pixels even where the column is narrower:
    // they overflow it sideways, centred on it, rather than shrink.
    return ui::Stack{
        .alignment = ui::Alignment::center(),
        .fit = ui::StackFit::expand,
        .children = {
            ui::OverflowBox{.width = 380,
                            .child = ui::AssetImage{.asset = kRingsAsset, .width = 380, .opacity = 0.3f}},
            tiles,
        }};
}

ui::Widget WelcomeScreen::build(ui::BuildContext& context) const {
    const ui::ResolvedTheme& theme = ui::themeOf(context);
    ui::Router* router = ui::routerOf(context);

    const std::string heading = "Welcome to the Kavro Tunnel\nGateway Installer";
    const std::string paragraph =
        "This wizard will install the Kavro Proxy service, which tunnels your office IP phones to the Kavro Cloud "
        "PBX.\n\nYou will need this office\xE2\x80\x99s PBX Domain and Tunnel Auth Key from the Kavro portal.";

    ui::Widget introduction = ui::Column{
        .mainAxis = ui::MainAxis::center,
        .crossAxis = ui::CrossAxis::start,
        .children = {
            KavroWordmark{},
            ui::Gap{8},
            ui::Text{kSlogan, ui::merge(theme.bodySmall(), {.size = 10, .letterSpacing = 1.2f}), ui::TextAlign::start,
                     ui::TextWrap::noWrap},
            ui::Gap{32},
            ui::Text{heading, theme.headlineMedium()},
            ui::Gap{16},
            ui::Text{paragraph, ui::withColor(theme.bodyMedium(), paletteOf(theme).mutedText)},
        }};

    // Enter installs and Escape cancels; the focus starts on "Install".
    return ui::DialogPage{
        .child = backdropPage({ui::Expanded{introduction, 5}, ui::Gap{32}, ui::Expanded{HeroPanel{}, 4}},
                              {
                                  ui::Keyed{"install", ui::FilledButton{.label = "Install  \xE2\x86\x92",
                                                                        .onPressed =
                                                                            [router] {
                                                                                if (router) router->go(kDetailsPath);
                                                                            },
                                                                        .isDefault = true}},
                                  ui::Keyed{"cancel", ui::OutlinedButton{.label = "Cancel",
                                                                         .onPressed = [] { ui::requestExit(1); },
                                                                         .isCancel = true}},
                              }),
        .title = heading,
        .description = paragraph};
}

}  // namespace kavro

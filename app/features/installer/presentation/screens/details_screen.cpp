#include "features/installer/presentation/screens/details_screen.h"

#include <string>

#include "core/launch/launch_options.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/presentation/components/wizard_scaffold.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "ui/embedding.h"
#include "ui/io/process.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/theme.h"

namespace kavro {

std::unique_ptr<ui::StateBase> DetailsScreen::createState() const { return std::make_unique<DetailsScreenState>(); }

bool DetailsScreenState::_isValid() const {
    return !InstallConfig::validateDomain(_domain.text()) && !InstallConfig::validateAuthKey(_key.text());
}

void DetailsScreenState::_startInstall() {
    // A second click can arrive before the page is replaced (the old page
    // fades out but takes no input from the moment of `go`); start() itself
    // also ignores a call while an installation is under way.
    if (!mounted() || !_isValid()) return;
    InstallConfig config = InstallConfig::fromInput(_domain.text(), _key.text());
    if (const ui::Engine* engine = ui::Engine::current())
        config.allowDowngrade = launchOptionsOf(engine->entrypointArguments()).allowDowngrade;
    ui::Router* router = ui::routerOf(context());
    ui::spawn(context().notifier(installerProvider).start(std::move(config)));
    if (router) router->go(kProgressPath);
}

ui::Widget DetailsScreenState::build(ui::BuildContext& context) {
    const ui::ResolvedTheme& theme = ui::themeOf(context);
    const Palette colors = paletteOf(theme);
    ui::Router* router = ui::routerOf(context);
    const std::string example(InstallConfig::exampleDomain);
    auto changed = [this](const std::string&) { setState(); };

    ui::Widget note = ui::DecoratedBox{
        .color = colors.panelFill,
        .border = ui::Border{colors.rule},
        .radius = 4,
        .padding = ui::EdgeInsets{16, 12, 16, 12},
        .child = ui::Row{.crossAxis = ui::CrossAxis::start,
                         .children = {ui::Icon{ui::IconKind::info, 16, colors.accent}, ui::Gap{10},
                                      ui::Expanded{ui::Text{"These come from the Kavro portal under Tunnel "
                                                            "Connections. Contact support if you don't have them.",
                                                            theme.bodySmall()}}}}};

    ui::Widget body = ui::Column{
        .crossAxis = ui::CrossAxis::stretch,
        .children = {
            note,
            ui::Gap{24},
            ui::Text{"PBX Domain (e.g. " + example + "):", theme.labelLarge()},
            ui::Gap{4},
            ui::Keyed{"domain", ui::TextField{.controller = &_domain,
                                              .hint = example,
                                              .style = theme.bodyMedium(),
                                              .validator = [](const std::string& text) {
                                                  return InstallConfig::validateDomain(text);
                                              },
                                              .onChanged = changed,
                                              .autofocus = true,
                                              .accessibleName = "PBX Domain"}},
            ui::Gap{16},
            ui::Text{"Tunnel Auth Key:", theme.labelLarge()},
            ui::Gap{4},
            ui::Keyed{"key", ui::TextField{.controller = &_key,
                                           .hint = "Paste the tunnel auth key",
                                           .style = theme.bodyMedium(),
                                           .obscureText = _obscureKey,
                                           .validator = [](const std::string& text) {
                                               return InstallConfig::validateAuthKey(text);
                                           },
                                           .onChanged = changed,
                                           .suffix = ui::Keyed{"eye", ui::IconButton{
                                                                          .icon = _obscureKey ? ui::IconKind::visibilityOff
                                                                                              : ui::IconKind::visibility,
                                                                          .onPressed = [this] {
                                                                              setState([this] { _obscureKey = !_obscureKey; });
                                                                          },
                                                                          .iconSize = 18,
                                                                          .color = colors.dim,
                                                                          .accessibleName = _obscureKey ? "Show key"
                                                                                                        : "Hide key"}},
                                           .accessibleName = "Tunnel Auth Key"}},
        }};

    return WizardScaffold{
        .title = "PBX Connection Details",
        .subtitle = "Enter the details for this office's Kavro tunnel",
        .body = body,
        .actions = {
            ui::Keyed{"back", ui::OutlinedButton{"Back",
                                                 [router] {
                                                     if (router) router->go(kWelcomePath);
                                                 }}},
            // Enter presses "Next" (while enabled) from anywhere but the two
            // fields, where Enter submits nothing; Escape cancels.
            ui::Keyed{"next", ui::FilledButton{.label = "Next", .onPressed = [this] { _startInstall(); },
                                               .enabled = _isValid(), .isDefault = true}},
            ui::Keyed{"cancel", ui::OutlinedButton{.label = "Cancel", .onPressed = [] { ui::requestExit(1); },
                                                   .isCancel = true}},
        }};
}

}  // namespace kavro

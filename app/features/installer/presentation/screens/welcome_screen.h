#pragma once

#include "core/theme/app_theme.h"
#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/render/icons.h"

namespace kavro {

// The first page: what will be installed and what the user needs, with the
// wordmark and the hero panel. "Install  →" leads to the details page,
// "Cancel" ends the wizard with exit code 1.
struct WelcomeScreen {
    ui::Widget build(ui::BuildContext& context) const;
};

// The product word in two colours: "Kavr" in light text, the last letter in
// the accent colour.
struct KavroWordmark {
    ui::Widget build(ui::BuildContext& context) const;
};

// The path the installed service makes, top to bottom: phones, the proxy on
// this PC, the cloud PBX, over the faint rings picture.
struct HeroPanel {
    ui::Widget build(ui::BuildContext& context) const;
};

ui::Widget _tile(ui::IconKind icon, std::string label, const Palette& palette = {});
ui::Widget _connector(const Palette& palette = {});

inline constexpr char kSlogan[] = "OFFICE PHONES \xC2\xB7 ONE SECURE TUNNEL \xC2\xB7 CLOUD PBX";

}  // namespace kavro

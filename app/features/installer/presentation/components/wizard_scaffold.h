#pragma once

#include <string>
#include <vector>

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/widgets/theme.h"

namespace kavro {

// The frame of the inner pages: a header with the page's title and
// subtitle, the page's body over the backdrop, and the button bar. It is a
// dialog page (ui::DialogPage): Enter and Escape press the actions marked
// isDefault and isCancel, and readers hear the title when it appears.
struct WizardScaffold {
    std::string title;
    std::string subtitle;
    ui::Widget body;
    // Left to right.
    std::vector<ui::Widget> actions;

    ui::Widget build(ui::BuildContext& context) const;
};

// The bar of buttons along the bottom of every page, 60 pixels high: the
// buttons in one row, packed against its right edge, 12 pixels apart.
ui::Widget wizardButtonBar(std::vector<ui::Widget> actions);

// The welcome and finish pages: no header, their content in one row over
// the backdrop, inset 48 pixels on every side, above the button bar.
ui::Widget backdropPage(std::vector<ui::Widget> row, std::vector<ui::Widget> actions);

// A 1-pixel line in the rule colour, as wide as it may be.
ui::Widget ruleLine();

// The first rows of the progress pages' body column: the status on one line
// (a live region, so that a reader hears each new status without the focus
// moving), and 8 pixels below it the bar at `progress` (0 to 1), named for
// readers `barName`.
std::vector<ui::Widget> progressStatusAndBar(const ui::ResolvedTheme& theme, const std::string& status,
                                             double progress, std::string barName);

}  // namespace kavro

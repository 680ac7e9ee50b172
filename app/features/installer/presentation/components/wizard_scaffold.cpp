#include "features/installer/presentation/components/wizard_scaffold.h"

#include "core/theme/app_theme.h"
#include "features/installer/presentation/components/kavro_backdrop.h"
#include "features/installer/presentation/components/log_view.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/widgets/dialog_page.h"
#include "ui/widgets/icon.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace kavro {

namespace {

// The scaffold's rule and button bar in the colours of the theme that
// applies where they are built.
struct ThemedRule {
    ui::Widget build(ui::BuildContext& context) const {
        return ui::SizedBox{.height = 1, .child = ui::DecoratedBox{.color = paletteOf(ui::themeOf(context)).rule}};
    }
};

struct ThemedBar {
    ui::Widget build(ui::BuildContext& context) const {
        return ui::DecoratedBox{.color = paletteOf(ui::themeOf(context)).buttonBarFill};
    }
};

}  // namespace

ui::Widget ruleLine() { return ThemedRule{}; }

ui::Widget wizardButtonBar(std::vector<ui::Widget> actions) {
    return ui::SizedBox{
        .height = 60,
        .child = ui::Stack{
            .fit = ui::StackFit::expand,
            .children = {
                ThemedBar{},
                ui::Padding{ui::EdgeInsets::symmetric(16, 0),
                            ui::Row{.mainAxis = ui::MainAxis::end, .spacing = 12, .children = std::move(actions)}},
                ui::Positioned{.left = 0, .top = 0, .right = 0, .height = 1, .child = ruleLine()},
            }}};
}

ui::Widget backdropPage(std::vector<ui::Widget> row, std::vector<ui::Widget> actions) {
    return ui::Column{
        .crossAxis = ui::CrossAxis::stretch,
        .children = {
            ui::Expanded{KavroBackdrop{ui::Padding{
                ui::EdgeInsets::all(48), ui::Row{.crossAxis = ui::CrossAxis::stretch, .children = std::move(row)}}}},
            wizardButtonBar(std::move(actions)),
        }};
}

ui::Widget WizardScaffold::build(ui::BuildContext& context) const {
    const ui::ResolvedTheme& theme = ui::themeOf(context);
    const Palette colors = paletteOf(theme);
    // The brand's gradient at the header's end; high contrast shows none.
    ui::Widget headerEnd = colors.highContrast
                               ? ui::Widget(ui::SizedBox{.width = 72})
                               : ui::Widget(ui::SizedBox{.width = 72,
                                                         .child = ui::DecoratedBox{.gradient = ui::HorizontalGradient{
                                                                                       colors.headerFill, colors.accent}}});
    ui::Widget header = ui::SizedBox{
        .height = 64,
        .child = ui::Stack{
            .fit = ui::StackFit::expand,
            .children = {
                ui::DecoratedBox{.color = colors.headerFill},
                ui::Row{.crossAxis = ui::CrossAxis::stretch,
                        .children = {
                            ui::Expanded{ui::Padding{
                                ui::EdgeInsets::symmetric(24, 0),
                                ui::Column{.mainAxis = ui::MainAxis::center,
                                           .crossAxis = ui::CrossAxis::start,
                                           .children = {ui::Text{title, theme.titleMedium(), ui::TextAlign::start,
                                                                 ui::TextWrap::ellipsis},
                                                        ui::Gap{2},
                                                        ui::Text{subtitle, theme.bodySmall(), ui::TextAlign::start,
                                                                 ui::TextWrap::ellipsis}}}}},
                            headerEnd,
                        }},
                ui::Positioned{.left = 0, .right = 0, .bottom = 0, .height = 1, .child = ruleLine()},
            }}};

    // A reader hears the header's title and subtitle when the page appears.
    return ui::DialogPage{.child = ui::Column{.crossAxis = ui::CrossAxis::stretch,
                                              .children = {
                                                  header,
                                                  ui::Expanded{KavroBackdrop{ui::Padding{ui::EdgeInsets::all(32), body}}},
                                                  wizardButtonBar(actions),
                                              }},
                          .title = title,
                          .description = subtitle};
}

std::vector<ui::Widget> progressStatusAndBar(const ui::ResolvedTheme& theme, const std::string& status,
                                             double progress, std::string barName) {
    const Palette colors = paletteOf(theme);
    ui::Widget bar = ui::ProgressBar{.value = static_cast<float>(progress),
                                     .height = 22,
                                     .track = colors.panelFill,
                                     .fill = colors.highContrast ? theme.data.highContrast->highlight : colors.success,
                                     .radius = 4,
                                     .accessibleName = std::move(barName)};
    // In high contrast the track is the window colour, so an outline shows
    // where the bar ends.
    if (colors.highContrast) bar = ui::DecoratedBox{.border = ui::Border{colors.rule}, .radius = 4, .child = bar};
    std::vector<ui::Widget> rows;
    rows.push_back(ui::Keyed{"status", ui::Text{cappedText(status), theme.bodyMedium(), ui::TextAlign::start,
                                                ui::TextWrap::ellipsis, true}});
    rows.push_back(ui::Gap{8});
    rows.push_back(std::move(bar));
    return rows;
}

}  // namespace kavro

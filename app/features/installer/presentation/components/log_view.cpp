#include "features/installer/presentation/components/log_view.h"

#include "core/theme/app_theme.h"
#include "ui/layout/box.h"
#include "ui/widgets/text.h"

namespace kavro {

ui::Color logLineColor(LogLevel level) {
    switch (level) {
        case LogLevel::info: return palette::mutedText;
        case LogLevel::ok: return palette::success;
        case LogLevel::fail: return palette::error;
        case LogLevel::plain: break;
    }
    return palette::dim;
}

std::unique_ptr<ui::StateBase> LogView::createState() const { return std::make_unique<_LogViewState>(); }

void _LogViewState::didUpdateWidget(const LogView& oldWidget) {
    if (widget().lines.size() == oldWidget.lines.size()) return;
    // The new rows exist only after the next layout; jump then, to the end
    // of the range as it is at that moment. The list may be gone by then
    // (the page was replaced): the controller then has no client.
    context().addPostFrameCallback([controller = &scrollController_, lifetime = lifetime()] {
        if (lifetime.expired() || !controller->hasClients()) return;
        controller->jumpTo(controller->maxScrollExtent());
    });
}

ui::Widget _LogViewState::build(ui::BuildContext&) {
    const InstallLog& lines = widget().lines;
    static const ui::TextStyle lineStyle{.family = "Cascadia Mono", .size = 12, .lineHeight = 1.55f};
    return ui::DecoratedBox{
        .color = palette::logFill,
        .border = ui::Border{palette::rule},
        .radius = 4,
        .padding = ui::EdgeInsets::all(12),
        .child = ui::ListView{.itemCount = lines.size(),
                              .itemBuilder = [lines](std::size_t i) -> ui::Widget {
                                  InstallLogLineView line = lines[i];
                                  return ui::Text{std::string(line.text),
                                                  ui::withColor(lineStyle, logLineColor(line.level))};
                              },
                              .controller = &scrollController_,
                              .background = palette::logFill,
                              .accessibleName = "Installation log"}};
}

}  // namespace kavro

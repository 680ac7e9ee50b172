#include "features/installer/presentation/components/log_view.h"

#include "core/theme/app_theme.h"
#include "ui/layout/box.h"
#include "ui/text/utf8.h"
#include "ui/widgets/text.h"
#include "ui/widgets/theme.h"

namespace kavro {

ui::Color logLineColor(LogLevel level, const Palette& colors) {
    switch (level) {
        case LogLevel::info: return colors.mutedText;
        case LogLevel::ok: return colors.success;
        case LogLevel::fail: return colors.error;
        case LogLevel::plain: break;
    }
    return colors.dim;
}

namespace {

constexpr std::size_t kTabColumns = 8;

}  // namespace

std::string cappedText(std::string_view text, std::size_t limit) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ui::isContinuationByte(text[i])) continue;
        if (seen++ == limit) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
    }
    return std::string(text);
}

std::string shownLogText(std::string_view line) {
    const std::string capped = cappedText(line);
    std::string shown;
    shown.reserve(capped.size());
    std::size_t column = 0;
    for (char byte : capped) {
        if (byte == '\t') {
            std::size_t spaces = kTabColumns - column % kTabColumns;
            shown.append(spaces, ' ');
            column += spaces;
            continue;
        }
        shown.push_back(byte);
        if (!ui::isContinuationByte(byte)) ++column;
    }
    return shown;
}

std::unique_ptr<ui::StateBase> LogView::createState() const { return std::make_unique<LogViewState>(); }

void LogViewState::didUpdateWidget(const LogView& oldWidget) {
    if (widget().lines.size() == oldWidget.lines.size()) return;
    // The new rows exist only after the next layout; jump then, to the end
    // of the range as it is at that moment. The list may be gone by then
    // (the page was replaced): the controller then has no client.
    context().addPostFrameCallback([controller = &_scrollController, lifetime = lifetime()] {
        if (lifetime.expired() || !controller->hasClients()) return;
        controller->jumpTo(controller->maxScrollExtent());
    });
}

ui::Widget LogViewState::build(ui::BuildContext& context) {
    const Palette colors = paletteOf(ui::themeOf(context));
    const InstallLog& lines = widget().lines;
    static const ui::TextStyle lineStyle{.family = "Cascadia Mono", .size = 12, .lineHeight = 1.55f};
    return ui::DecoratedBox{
        .color = colors.logFill,
        .border = ui::Border{colors.rule},
        .radius = 4,
        .padding = ui::EdgeInsets::all(12),
        .child = ui::ListView{.itemCount = lines.size(),
                              .itemBuilder = [lines, colors](std::size_t i) -> ui::Widget {
                                  InstallLogLineView line = lines[i];
                                  return ui::Text{shownLogText(line.text),
                                                  ui::withColor(lineStyle, logLineColor(line.level, colors))};
                              },
                              .controller = &_scrollController,
                              .background = colors.logFill,
                              .accessibleName = "Installation log"}};
}

}  // namespace kavro

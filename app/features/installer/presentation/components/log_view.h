#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/theme/app_theme.h"
#include "features/installer/domain/install_state.h"
#include "ui/core/component.h"
#include "ui/core/widget.h"
#include "ui/render/color.h"
#include "ui/widgets/list_view.h"

namespace kavro {

// The install log as a scrolling list, one row per line, coloured by the
// line's level. Only the rows in or near view are built, and every new line
// brings the last line into view.
struct LogView {
    InstallLog lines;

    std::unique_ptr<ui::StateBase> createState() const;
};

class LogViewState final : public ui::State<LogView> {
public:
    ui::Widget build(ui::BuildContext& context) override;
    ui::ScrollController& scrollController() { return _scrollController; }

protected:
    void didUpdateWidget(const LogView& oldWidget) override;

private:
    ui::ScrollController _scrollController;
};

// The colour of a line of `level` in `colors` (the brand palette unless
// given).
ui::Color logLineColor(LogLevel level, const Palette& colors = {});

// How many characters of one line a text on the pages shows at most. A
// script can write a line of megabytes, and the text engine of some systems
// fails on a single text of more than 65,536 characters; the whole line
// stays in the install state (the failure reason, the log) as received.
inline constexpr std::size_t kShownLineLimit = 4096;

// `text` cut after `limit` characters (code points, never inside one) with
// "…" added where something was cut; shorter text is returned as it is.
std::string cappedText(std::string_view text, std::size_t limit = kShownLineLimit);

// What a log row draws for `line`: at most kShownLineLimit characters of
// it, each TAB replaced by the spaces up to the next multiple of 8 columns
// of the row's monospace font (the text engine alone draws no tab stops).
std::string shownLogText(std::string_view line);

}  // namespace kavro

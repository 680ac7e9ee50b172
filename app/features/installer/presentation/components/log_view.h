#pragma once

#include <memory>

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

class _LogViewState final : public ui::State<LogView> {
public:
    ui::Widget build(ui::BuildContext& context) override;
    ui::ScrollController& scrollController() { return scrollController_; }

protected:
    void didUpdateWidget(const LogView& oldWidget) override;

private:
    ui::ScrollController scrollController_;
};

// The colour of a line of `level`.
ui::Color logLineColor(LogLevel level);

}  // namespace kavro

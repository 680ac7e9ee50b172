#pragma once

#include <chrono>
#include <memory>

#include "features/installer/domain/install_state.h"
#include "ui/core/component.h"
#include "ui/core/widget.h"

namespace kavro {

// The third page: the installation as it runs (status, progress bar, live
// log), and on to the finish page when it ends: 2 seconds after success, at
// once after failure.
struct ProgressScreen {
    std::unique_ptr<ui::StateBase> createState() const;
};

// How long the full bar and the final status stay in view after success.
inline constexpr std::chrono::seconds kSuccessPause{2};

class ProgressScreenState final : public ui::State<ProgressScreen> {
public:
    void initState() override;
    ui::Widget build(ui::BuildContext& context) override;

private:
    void _onStateChanged(const InstallState* previous, const InstallState& next);
};

}  // namespace kavro

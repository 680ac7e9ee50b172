#pragma once

#include <memory>

#include "features/uninstall/domain/removal_state.h"
#include "ui/core/component.h"
#include "ui/core/element.h"
#include "ui/core/widget.h"

namespace kavro {

// The removal pages, in the wizard's frame.

// What the removal will do, with "Remove" (the default) and "Cancel"
// (exit code 1).
struct UninstallConfirmScreen {
    ui::Widget build(ui::BuildContext& context) const;
};

// The removal as it runs: status and progress bar, no way to stop it. On to
// the result page once it has ended.
struct UninstallProgressScreen {
    std::unique_ptr<ui::StateBase> createState() const;
};

class UninstallProgressScreenState final : public ui::State<UninstallProgressScreen> {
public:
    void initState() override;
    ui::Widget build(ui::BuildContext& context) override;

private:
    void _moveOnWhenFinished(const RemovalState& state);
    bool _movedOn = false;
};

// How the removal ended, with "Close" (exit code 0 after a removal or
// nothing to remove, 1 after a failure).
struct UninstallResultScreen {
    ui::Widget build(ui::BuildContext& context) const;
};

inline constexpr char kRemoveTitle[] = "Remove Kavro Proxy";
inline constexpr char kRemovalFailedHeading[] = "Kavro Proxy could not be removed";

}  // namespace kavro

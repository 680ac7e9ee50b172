#pragma once

#include <memory>

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"
#include "ui/state/provider_container.h"

namespace ui {

// Makes a state container available to everything below it (watch, read,
// listen and notifier on a BuildContext). Without `container` the scope
// makes its own, which lives as long as the scope: at the root of an
// application that is the life of the process.
struct ProviderScope {
    ProviderContainer* container = nullptr;
    Widget child;
};

UI_API std::unique_ptr<Element> makeElement(const ProviderScope&);

}  // namespace ui

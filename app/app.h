#pragma once

#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/routing/router.h"

namespace kavro {

// The application shell: the theme and the page the router shows. Without
// a router it shows the application's own (appRouter); tests give it one
// of their own.
struct KavroInstallerApp {
    ui::Router* router = nullptr;

    ui::Widget build(ui::BuildContext& context) const;
};

// Mounts the shell, inside the root state container, in the engine's view.
void mountInstallerApp();

}  // namespace kavro

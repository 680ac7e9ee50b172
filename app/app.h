#pragma once

#include "features/uninstall/domain/removal_outcome.h"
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

// The shell of the removal pages (/uninstall): the same theme and frame,
// the removal's router, and what closing the window means during and after
// a removal. Without a router it shows uninstallRouter().
struct KavroUninstallApp {
    ui::Router* router = nullptr;

    ui::Widget build(ui::BuildContext& context) const;
};

// Mounts the removal pages, with `options` from the command line, inside a
// root state container that lives for the rest of the process.
void mountUninstallApp(RemovalOptions options);

}  // namespace kavro

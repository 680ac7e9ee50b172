#pragma once

#include "core/launch/elevation.h"
#include "core/launch/installation_claim.h"
#include "core/launch/launch_options.h"
#include "core/launch/window_preparation.h"
#include "ui/async/task.h"

namespace kavro {

// The application module's entry, run once by the engine on the UI thread:
// makes sure the wizard runs with administrator rights (handing over to an
// elevated copy when it does not), prepares the window, and mounts the shell.
// Each step lives in core/launch; this is their order.
ui::Task<void> main();

// The entry of a run without a window: the unattended removal when the
// arguments the host passed to the engine hold /uninstall, the unattended
// installation otherwise. Ends the process with the run's exit code.
ui::Task<void> unattendedMain();

}  // namespace kavro

#pragma once

#include "ui/async/task.h"

namespace kavro {

// The application module's entry: elevation, window options, the shell.
ui::Task<void> main();

}  // namespace kavro

#pragma once

#include "e2e_support.h"

namespace e2e {

// The stand-ins for net.exe and powershell.exe, installed for the whole run
// of the end-to-end tests: without them the result of the elevation test
// would depend on what the machine's own `net` answers.
SystemStandIns& standIns();

}  // namespace e2e

#pragma once

#include <string>

namespace kavro {

// The program that the elevation hand-over starts again: the Setup file the
// user started, when the wizard runs from one (it names itself in
// KAVRO_SETUP_PATH) and that file exists; else this executable.
std::string relaunchTargetPath();

}  // namespace kavro

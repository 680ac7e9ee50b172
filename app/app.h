#pragma once

namespace kavro {

// Mounts the application shell in the engine's view.
void mountInstallerApp();

}  // namespace kavro

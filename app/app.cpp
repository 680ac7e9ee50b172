#include "app.h"

#include "ui/embedding.h"

namespace kavro {

void mountInstallerApp() {
    if (auto engine = ui::Engine::current()) engine->mountPlaceholderContent(L"Setup - Kavro Proxy");
}

}  // namespace kavro

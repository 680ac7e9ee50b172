#pragma once

// Shared by the page tests and the page benchmark: an installer whose state
// is set from outside, and the brand pictures of the distribution folder.
// No test framework here, so that benchmarks can use it too.

#include <filesystem>
#include <utility>

#include "features/installer/presentation/providers/installer_provider.h"
#include "ui/io/asset_store.h"
#include "ui/io/process.h"
#include "ui/text/utf8.h"
#include "ui/widgets/image.h"

namespace kavro::testing {

// An installer whose state the test (or benchmark) sets directly, for the
// states the real controller reaches only through long runs or never (a
// failure without a message).
class ScriptedInstaller final : public InstallerNotifier {
public:
    explicit ScriptedInstaller(InstallState initial) : _initial(std::move(initial)) {}
    InstallState build() override { return _initial; }
    void publish(InstallState next) { setState(std::move(next)); }

private:
    InstallState _initial;
};

// The brand pictures of the distribution folder that the build lays out
// next to the test programs (build/<preset>/dist).
inline void useDistributionAssets() {
    static ui::PackagedAssetStore store = [] {
        auto root = std::filesystem::path(ui::toWide(ui::executableFolder())).parent_path() / "dist" / "data" /
                    KAVRO_ASSET_FOLDER;
        return ui::PackagedAssetStore(root.string());
    }();
    ui::AssetStore::setCurrent(&store);
    ui::clearAssetImageCache();
}

}  // namespace kavro::testing

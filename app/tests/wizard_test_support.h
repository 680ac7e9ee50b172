#pragma once

// A fixture that mounts the whole wizard off-screen, with a scripted install
// service, a router of its own and an exit handler that records exit codes
// instead of ending the test program.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "scripted_install_service.h"
#include "scripted_installer.h"
#include "ui/core/provider_scope.h"
#include "ui/io/asset_store.h"
#include "ui/io/process.h"
#include "ui/render/surface.h"
#include "ui/testing/widget_tester.h"
#include "ui/text/utf8.h"
#include "ui/widgets/image.h"
#include "ui/widgets/theme.h"

namespace kavro::testing {

// Next to the test program: build/<preset>/tests/screenshots.
inline std::filesystem::path screenshotFolder() {
    return std::filesystem::path(ui::toWide(ui::executableFolder())) / "screenshots";
}

class WizardTest : public ::testing::Test {
protected:
    explicit WizardTest(float dpi = 96) : tester({.dpi = dpi}) {}

    void SetUp() override {
        useDistributionAssets();
        previousExit = ui::setExitHandler([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override { ui::setExitHandler(std::move(previousExit)); }

    // Mounts the wizard with the real controller over the scripted service.
    void mountWizard() {
        container.emplace(std::vector<ui::Override>{installServiceProvider.overrideWithValue(service)});
        mountShell();
    }
    // Mounts the wizard with an installer whose state the test publishes.
    ScriptedInstaller& mountWizardWith(InstallState initial) {
        auto installer = std::make_shared<ScriptedInstaller>(std::move(initial));
        container.emplace(std::vector<ui::Override>{
            installServiceProvider.overrideWithValue(service),
            installerProvider.overrideWith([installer] { return installer; })});
        mountShell();
        return *installer;
    }
    // Shows `path` and lets the page transition end.
    void go(const std::string& path) {
        router.go(path);
        tester.pumpAndSettle();
    }

    const InstallState& state() { return container->read(installerProvider); }
    std::string location() const { return router.location(); }

    // The tree goes first when the test ends: it holds subscriptions to
    // the container and a listener on the router.
    std::shared_ptr<ScriptedInstallService> service = std::make_shared<ScriptedInstallService>();
    std::optional<ui::ProviderContainer> container;
    ui::Router router{appRoutes()};
    std::vector<int> exitCodes;
    ui::testing::WidgetTester tester;

private:
    void mountShell() {
        tester.mount(ui::ProviderScope{.container = &*container, .child = KavroInstallerApp{.router = &router}});
        tester.pumpAndSettle();
    }

    std::function<void(int)> previousExit;
};

// The colours of a black high-contrast scheme.
constexpr ui::SystemColors kBlackScheme{.window = ui::Color::rgb(0x000000),
                                        .windowText = ui::Color::rgb(0xFFFFFF),
                                        .highlight = ui::Color::rgb(0x1AEBFF),
                                        .highlightText = ui::Color::rgb(0x000000),
                                        .buttonFace = ui::Color::rgb(0x000000),
                                        .buttonText = ui::Color::rgb(0xFFFFFF),
                                        .grayText = ui::Color::rgb(0x3FF23F),
                                        .hotlight = ui::Color::rgb(0xFFFF00)};

// Makes the wizard see high contrast on, with the black scheme, for as long
// as it lives. Wine keeps the system setting off whatever SPI_SETHIGHCONTRAST
// is told (see HighContrastSetting.TheSystemSettingIsRead), so the colours
// are given to the theme's source instead.
class ScopedHighContrast {
public:
    ScopedHighContrast() : _previous(ui::replaceSystemColorsSource([] { return kBlackScheme; })) {}
    ~ScopedHighContrast() { ui::replaceSystemColorsSource(std::move(_previous)); }

private:
    ui::SystemColorsSource _previous;
};

}  // namespace kavro::testing

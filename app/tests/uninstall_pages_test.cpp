#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/uninstall/presentation/providers/uninstall_provider.h"
#include "features/uninstall/presentation/screens/uninstall_screens.h"
#include "scripted_installer.h"
#include "ui/accessibility/accessibility_tree.h"
#include "ui/async/stream.h"
#include "ui/core/provider_scope.h"
#include "ui/io/process.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/image.h"
#include "wizard_test_support.h"

// The removal pages off-screen, over a removal service that plays a
// scripted removal: the flow, the keys, what a reader finds, and pictures
// of each page at 96 and 144 DPI (uninstall_<page>_<dpi>.png).

namespace kavro {
namespace {

using ui::KeyCode;
using ui::testing::byKey;
using ui::testing::byText;
using ui::testing::byTextContaining;

// Reports one step, then waits until the test lets it end with `outcome`.
class ScriptedRemoval final : public RemovalService {
public:
    ui::Task<RemovalOutcome> remove(RemovalOptions options, std::function<void(const RemovalStep&)> onStep) override {
        asked = options;
        ++runs;
        onStep(RemovalStep{"Stopping and removing the Kavro Proxy service…", 0.2});
        std::optional<RemovalOutcome> released = co_await _gate.stream().next();
        co_return released.value_or(RemovalOutcome::failedWith(RemovalFailure::internal, "gate closed"));
    }
    void finish(RemovalOutcome outcome) { _gate.add(std::move(outcome)); }

    std::optional<RemovalOptions> asked;
    int runs = 0;

private:
    ui::StreamController<RemovalOutcome> _gate;
};

class RemovalPages : public ::testing::Test {
protected:
    explicit RemovalPages(float dpi = 96) : tester({.dpi = dpi}) {}
    void SetUp() override {
        testing::useDistributionAssets();
        previousExit = ui::setExitHandler([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override { ui::setExitHandler(std::move(previousExit)); }

    void mount(RemovalOptions options = {}) {
        container.emplace(std::vector<ui::Override>{removalServiceProvider.overrideWithValue(service),
                                                    removalOptionsProvider.overrideWithValue(options)});
        tester.mount(ui::ProviderScope{.container = &*container, .child = KavroUninstallApp{.router = &router}});
        tester.pumpAndSettle();
    }
    void press(KeyCode key) {
        tester.pressKey(key);
        tester.pumpAndSettle();
    }
    void endWith(RemovalOutcome outcome) {
        service->finish(std::move(outcome));
        tester.pumpAndSettle();
    }

    std::shared_ptr<ScriptedRemoval> service = std::make_shared<ScriptedRemoval>();
    std::optional<ui::ProviderContainer> container;
    ui::Router router{uninstallRoutes()};
    std::vector<int> exitCodes;
    ui::testing::WidgetTester tester;

private:
    std::function<void(int)> previousExit;
};

TEST_F(RemovalPages, RemoveRunsTheRemovalAndCloseEndsWithZero) {
    mount();
    EXPECT_EQ(router.location(), kUninstallConfirmPath);
    EXPECT_EQ(service->runs, 0);
    // The focus starts on "Remove", and Enter presses it.
    EXPECT_EQ(tester.focused(), &tester.find(byKey("remove")));
    press(KeyCode::enter);
    EXPECT_EQ(router.location(), kUninstallProgressPath);
    ASSERT_EQ(service->runs, 1);
    EXPECT_EQ(service->asked, RemovalOptions{});
    EXPECT_TRUE(tester.exists(byText("Stopping and removing the Kavro Proxy service…")));
    // Nothing stops it halfway.
    press(KeyCode::escape);
    EXPECT_EQ(router.location(), kUninstallProgressPath);
    EXPECT_TRUE(exitCodes.empty());

    endWith({RemovalResult::removed, std::nullopt, {}});
    EXPECT_EQ(router.location(), kUninstallResultPath);
    EXPECT_TRUE(tester.exists(byText("Kavro Proxy has been removed.")));
    press(KeyCode::enter);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

TEST_F(RemovalPages, EachOutcomeHasItsPageAndCloseCode) {
    struct Case {
        const char* name;
        RemovalOutcome outcome;
        const char* heading;
        const char* detail;
        KeyCode key;
        int exitCode;
    } cases[] = {
        {"restart", {RemovalResult::restartNeeded, std::nullopt, "The KavroProxy service is marked for deletion."},
         "Kavro Proxy has been removed. Restart Windows to finish.", "The KavroProxy service is marked for deletion.",
         KeyCode::enter, 0},
        {"nothing", {RemovalResult::nothingToRemove, std::nullopt, {}},
         "Kavro Proxy is not installed on this computer: nothing to remove.", "Click Close to exit Setup.",
         KeyCode::escape, 0},
        // Without rights (the prompt was declined) the page says what is needed.
        {"no rights", RemovalOutcome::failedWith(RemovalFailure::notAdmin, kRemovalNeedsRightsMessage),
         kRemovalFailedHeading, kRemovalNeedsRightsMessage, KeyCode::escape, 1},
        {"busy", RemovalOutcome::failedWith(RemovalFailure::busy, kRemovalBusyMessage), kRemovalFailedHeading,
         kRemovalBusyMessage, KeyCode::enter, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_shared<ScriptedRemoval>();
        exitCodes.clear();
        router.go(kUninstallConfirmPath);
        mount();
        tester.tap(byKey("remove"));
        tester.pumpAndSettle();
        endWith(c.outcome);
        EXPECT_EQ(router.location(), kUninstallResultPath);
        EXPECT_TRUE(tester.exists(byText(c.heading)));
        EXPECT_TRUE(tester.exists(byText(c.detail)));
        press(c.key);
        EXPECT_EQ(exitCodes, std::vector<int>{c.exitCode});
    }
}

TEST_F(RemovalPages, CancelEndsWithOneAndRemovesNothing) {
    for (KeyCode key : {KeyCode::escape, KeyCode::enter}) {
        exitCodes.clear();
        router.go(kUninstallConfirmPath);
        mount();
        if (key == KeyCode::enter) tester.find(byKey("cancel")).requestFocus();
        press(key);
        EXPECT_EQ(exitCodes, std::vector<int>{1});
        EXPECT_EQ(router.location(), kUninstallConfirmPath);
    }
    EXPECT_EQ(service->runs, 0);
}

TEST_F(RemovalPages, TheConfirmationSaysWhetherTheLogsStay) {
    struct Case {
        RemovalOptions options;
        const char* said;
    } cases[] = {
        {{}, "The logs in C:\\KavroProxy\\logs are kept."},
        {{.removeLogs = true}, "The logs in C:\\KavroProxy\\logs are removed too."},
    };
    for (const auto& c : cases) {
        router.go(kUninstallConfirmPath);
        mount(c.options);
        EXPECT_TRUE(tester.exists(byTextContaining(c.said))) << c.said;
        tester.tap(byKey("remove"));
        tester.pumpAndSettle();
        EXPECT_EQ(service->asked, c.options);
        endWith({RemovalResult::removed, std::nullopt, {}});
        service = std::make_shared<ScriptedRemoval>();
    }
}

TEST_F(RemovalPages, AReaderFindsEachPagesControls) {
    using ui::accessibility::AccessibilityTree;
    using ui::accessibility::Role;
    auto nodes = [this] {
        AccessibilityTree tree(tester.pipeline());
        tree.update();
        std::vector<std::string> lines;
        for (const auto& node : tree.nodes()) {
            std::string line = std::to_string(static_cast<int>(node.semantics.role)) + " " + node.semantics.name;
            lines.push_back(line);
        }
        return lines;
    };
    auto has = [](const std::vector<std::string>& lines, Role role, const std::string& name) {
        return std::find(lines.begin(), lines.end(), std::to_string(static_cast<int>(role)) + " " + name) !=
               lines.end();
    };
    mount();
    auto confirm = nodes();
    EXPECT_TRUE(has(confirm, Role::pushButton, "Remove"));
    EXPECT_TRUE(has(confirm, Role::pushButton, "Cancel"));
    EXPECT_TRUE(has(confirm, Role::staticText, kRemoveTitle));
    tester.tap(byKey("remove"));
    tester.pumpAndSettle();
    EXPECT_TRUE(has(nodes(), Role::progressBar, "Removal progress"));
    endWith({RemovalResult::removed, std::nullopt, {}});
    auto result = nodes();
    EXPECT_TRUE(has(result, Role::pushButton, "Close"));
    EXPECT_TRUE(has(result, Role::graphic, "Success"));
}

class RemovalScreenshots : public RemovalPages, public ::testing::WithParamInterface<float> {
protected:
    RemovalScreenshots() : RemovalPages(GetParam()) {}
    void save(const std::string& page) {
        tester.pumpAndSettle();
        tester.saveScreenshot(testing::screenshotFolder() /
                              ("uninstall_" + page + "_" + std::to_string(int(GetParam())) + ".png"));
        EXPECT_EQ(tester.pixelAt(759.5f, 539.5f), palette::buttonBarFill) << page;
    }
};

TEST_P(RemovalScreenshots, EveryPage) {
    mount();
    save("confirm");
    tester.tap(byKey("remove"));
    save("progress");
    endWith({RemovalResult::removed, std::nullopt, {}});
    save("removed");

    struct Case {
        const char* page;
        RemovalOutcome outcome;
    } later[] = {
        {"restart",
         {RemovalResult::restartNeeded, std::nullopt,
          "These files are still in use and are deleted at the restart:\nC:\\KavroProxy\\sipproxy.exe"}},
        {"failure", RemovalOutcome::failedWith(
                        RemovalFailure::files,
                        "Some files could not be removed:\nC:\\KavroProxy\\nssm.exe: another program has it open; "
                        "close that program\nClose the programs that use them, then run the removal again.")},
    };
    for (const auto& c : later) {
        service = std::make_shared<ScriptedRemoval>();
        router.go(kUninstallConfirmPath);
        mount();
        tester.tap(byKey("remove"));
        tester.pumpAndSettle();
        endWith(c.outcome);
        save(c.page);
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, RemovalScreenshots, ::testing::Values(96.0f, 144.0f));

// In high contrast (a black scheme given to the theme's source, since Wine
// keeps the system setting off) every page draws in the system's colours
// and shows no picture: uninstall_hc_<page>_96.png.
TEST_F(RemovalPages, HighContrastDrawsInTheSystemColours) {
    const testing::ScopedHighContrast highContrast;
    constexpr ui::SystemColors black = testing::kBlackScheme;
    auto check = [&](const std::string& page) {
        tester.pumpAndSettle();
        tester.saveScreenshot(testing::screenshotFolder() / ("uninstall_hc_" + page + "_96.png"));
        EXPECT_FALSE(tester.exists(ui::testing::byType<ui::AssetImage>())) << page;
        EXPECT_EQ(tester.pixelAt(759.5f, 539.5f), black.window) << page;
        EXPECT_EQ(tester.pixelAt(700.5f, 100.5f), black.window) << page;
    };
    mount();
    check("confirm");
    tester.tap(byKey("remove"));
    check("progress");
    endWith(RemovalOutcome::failedWith(RemovalFailure::busy, kRemovalBusyMessage));
    check("failure");
}

}  // namespace
}  // namespace kavro

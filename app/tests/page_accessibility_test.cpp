/*
 * Walks the wizard from welcome to a failed install and compares what the accessibility tree
 * exposes on each page with expected strings. The fixture's read() turns the current tree into one
 * line of text per node, and has() looks for a whole line. The steps of the test depend on each
 * other: each page is reached from the state the previous one left, and the fake service's run is
 * fed and closed by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/accessibility/accessibility_tree.h"
#include "wizard_test_support.h"

// What a screen reader finds on each page: the controls by role and name,
// the values that change, and nothing of the hidden key.

namespace kavro {
namespace {

using namespace std::chrono_literals;
using ui::accessibility::AccessibilityTree;
using ui::accessibility::Role;
using ui::testing::byKey;

class PageAccessibility : public testing::WizardTest {
protected:
    // Every node as "role name" (and "= value" where there is one).
    std::vector<std::string> read() {
        // A fresh tree is built from the pipeline at each call, so a result is a snapshot: call
        // read() again after anything on the page changes.
        AccessibilityTree tree(tester.pipeline());
        tree.update();
        std::vector<std::string> nodes;
        for (const auto& node : tree.nodes()) {
            std::string line = roleName(node.semantics.role) + " " + node.semantics.name;
            // An empty value is left out like a missing one, so a field without content reads
            // "field Tunnel Auth Key" with no " = ".
            if (node.semantics.value && !node.semantics.value->empty()) line += " = " + *node.semantics.value;
            nodes.push_back(line);
        }
        return nodes;
    }
    static std::string roleName(Role role) {
        switch (role) {
            case Role::pushButton: return "button";
            case Role::editableText: return "field";
            case Role::staticText: return "text";
            case Role::progressBar: return "progress";
            case Role::list: return "list";
            case Role::graphic: return "graphic";
            default: return "other";
        }
    }
    // The whole line must match. A key field that exposed a value, even a masked one, would read
    // "field Tunnel Auth Key = ..." and not be found under its bare name.
    static bool has(const std::vector<std::string>& nodes, const std::string& node) {
        return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
    }
};

TEST_F(PageAccessibility, EveryPageNamesItsControlsAndHidesTheKey) {
    mountWizard();
    auto welcome = read();
    EXPECT_TRUE(has(welcome, "text Welcome to the Kavro Tunnel\nGateway Installer"));
    EXPECT_TRUE(has(welcome, "button Install  \xE2\x86\x92"));
    EXPECT_TRUE(has(welcome, "button Cancel"));

    go(kDetailsPath);
    // No tap comes first: the text lands in the domain field, as the check of its value below
    // shows.
    tester.typeText("acme.pbx.kavro.example");
    tester.tap(byKey("key"));
    tester.typeText("secret-key-0123456789");
    tester.pump();
    auto details = read();
    EXPECT_TRUE(has(details, "field PBX Domain = acme.pbx.kavro.example"));
    EXPECT_TRUE(has(details, "field Tunnel Auth Key"));
    EXPECT_TRUE(has(details, "button Show key"));
    EXPECT_TRUE(has(details, "button Next"));
    // Looks through every node, not just the key field, for the start of the typed key.
    for (const auto& node : details) EXPECT_EQ(node.find("secret-key"), std::string::npos) << node;

    service->keepOpen = true;
    tester.tap(byKey("next"));
    tester.pump(1s);
    service->runController.add(InstallOutputLine{"[INFO] Registering the service"});
    tester.pump(100ms);
    auto progress = read();
    EXPECT_TRUE(has(progress, "text Installing"));
    EXPECT_TRUE(has(progress, "progress Installation progress = 16%"));
    EXPECT_TRUE(has(progress, "list Installation log"));
    EXPECT_TRUE(has(progress, "button Cancel"));

    // Exit code 1 ends the run as a failure, which leads to the error form of the finish page.
    service->runController.add(InstallFinished{1});
    service->runController.close();
    tester.pumpAndSettle();
    ASSERT_EQ(location(), kFinishPath);
    auto finish = read();
    EXPECT_TRUE(has(finish, "graphic Error"));
    EXPECT_TRUE(has(finish, "text Kavro Proxy setup did not complete"));
    EXPECT_TRUE(has(finish, "text C:\\KavroProxy\\logs\\service.log"));
    EXPECT_TRUE(has(finish, "button Back"));
    EXPECT_TRUE(has(finish, "button Close"));
}

}  // namespace
}  // namespace kavro

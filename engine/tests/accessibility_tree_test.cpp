/*
 * Checks the tree through one cycle: mount widgets in a WidgetTester, build an AccessibilityTree
 * over its pipeline, and call update, which refreshes the nodes and returns what changed since the
 * previous update. Where a step alters the page through state or an animation, the test pumps a
 * frame before the next update. Ids tie the cycle together: a test notes a node's id, acts on the
 * page or through the tree, and then finds the node and its changes by that id. The id 0 in a
 * change stands for the view itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accessibility_sample.h"
#include "test_theme.h"
#include "ui/accessibility/accessibility_tree.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"
#include "ui/routing/router.h"
#include "ui/testing/widget_tester.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialog_page.h"
#include "ui/widgets/text.h"
#include "ui/widgets/text_field.h"

// The accessibility tree that the engine derives from a page of widgets:
// what a screen reader is told each widget is, where it is, what it can do,
// and what changed.

namespace {

using namespace ui;
using namespace ui::accessibility;
using accessibility_sample::PageState;
using ui::testing::byKey;
using ui::testing::byType;
using ui::testing::WidgetTester;

using Kind = Change::Kind;

// Flattens the tree in reading order, with the items of a node right after it. It goes one level
// down, which covers a list and its items. The pointers lead to the tree's own nodes, not to
// copies.
std::vector<const Node*> everyNode(const AccessibilityTree& tree) {
    std::vector<const Node*> all;
    for (const Node& n : tree.nodes()) {
        all.push_back(&n);
        for (const Node& item : n.children) all.push_back(&item);
    }
    return all;
}

// The role is needed besides the name because a label and its field share one, as both "PBX
// Domain" nodes do. The first match in reading order wins. A missing node throws, which ends the
// test as failed, so callers need no null check.
const Node& nodeNamed(const AccessibilityTree& tree, Role role, const std::string& name) {
    for (const Node* n : everyNode(tree)) {
        if (n->semantics.role == role && n->semantics.name == name) return *n;
    }
    throw std::runtime_error("no node named " + name);
}

// Matches kind and id together, for tests that ask about some of the changes and leave the rest of
// the list open.
bool contains(const std::vector<Change>& changes, Change change) {
    return std::find(changes.begin(), changes.end(), change) != changes.end();
}

// One row of the table of expected nodes. The rows are filled by position, so the order of the
// fields matters.
struct Expected {
    Role role;
    std::string name;
    // No value and an empty value differ: the empty domain field reads as "", while a label, a
    // button or the masked key has none at all.
    std::optional<std::string> value;
    States states;
    // Empty for a node that offers no action.
    std::string defaultAction;
};

constexpr States readOnly = States::readOnly;
constexpr States focusable = States::focusable;

// Compares the whole page with a table, position by position, so a node that is extra, missing or
// out of order fails as well as one with a wrong property.
TEST(AccessibilityTree, APageReadsAsRolesNamesValuesAndStatesInReadingOrder) {
    WidgetTester t;
    t.mount(accessibility_sample::page());
    AccessibilityTree tree(t.pipeline());
    tree.update();

    // The decorative info icon, the layout boxes and the rows of the list
    // are not nodes of their own.
    std::vector<Expected> expected{
        {Role::staticText, "PBX Connection Details", {}, readOnly, ""},
        {Role::graphic, "Success", {}, readOnly, ""},
        {Role::staticText, "Pressed 0 times", {}, readOnly, ""},
        {Role::staticText, "PBX Domain", {}, readOnly, ""},
        {Role::editableText, "PBX Domain", "", focusable, ""},
        {Role::staticText, "Tunnel Auth Key", {}, readOnly, ""},
        {Role::editableText, "Tunnel Auth Key", {}, focusable | States::protectedText, ""},
        {Role::pushButton, "Show key", {}, focusable, "Press"},
        {Role::progressBar, "Installation progress", "25%", readOnly, ""},
        {Role::list, "Installation log", {}, readOnly | focusable, ""},
        {Role::staticText, "C:\\KavroProxy\\logs\\service.log", {}, readOnly | States::selectable | focusable, ""},
        {Role::pushButton, "Count", {}, focusable, "Press"},
        {Role::pushButton, "Next", {}, States::unavailable, "Press"},
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(tree.nodes().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Semantics& s = tree.nodes()[i].semantics;
        // Adds the index and the expected name to a failure, which would otherwise not tell which
        // row of the table it came from.
        SCOPED_TRACE("node " + std::to_string(i) + " " + expected[i].name);
        EXPECT_EQ(s.role, expected[i].role);
        EXPECT_EQ(s.name, expected[i].name);
        EXPECT_EQ(s.value, expected[i].value);
        // States are compared whole, so a state too many fails too. Next, for example, must be
        // unavailable and not focusable as well.
        EXPECT_EQ(s.states, expected[i].states);
        EXPECT_EQ(s.defaultAction, expected[i].defaultAction);
    }

    // The list's items are the lines in view (four rows of its height), each
    // named by its text.
    const Node& log = tree.nodes()[9];
    std::vector<std::string> lines;
    for (const Node& item : log.children) {
        EXPECT_EQ(item.semantics.role, Role::listItem);
        // Compares addresses: the parent must be the very node in the tree, not an equal one.
        EXPECT_EQ(tree.parentOf(item.id), &log);
        lines.push_back(item.semantics.name);
    }
    // A view 80 high with rows of 20 shows 80 / 20 = 4 of the 30 lines.
    EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3"}));

    // Ids tell every node apart.
    std::vector<int> ids;
    for (const Node* n : everyNode(tree)) ids.push_back(n->id);
    // Sorting puts equal ids side by side, which is where adjacent_find looks for them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // Ids start above 0 because a change with id 0 refers to the view, not to a node.
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [](int id) { return id > 0; }));
}

// The parameter is the DPI the tester runs at.
class AccessibilityLocations : public ::testing::TestWithParam<float> {};

TEST_P(AccessibilityLocations, NodesLieOnTheirWidgetsAndHitTestingFindsTheTopmost) {
    // Node rectangles are logical, like the widgets'; the platform layer
    // scales them to the window's DPI.
    WidgetTester t({.dpi = GetParam()});
    t.mount(accessibility_sample::page());
    AccessibilityTree tree(t.pipeline());
    tree.update();

    // Ties a widget, found by its key, to the node that should lie on it, found by role and name.
    struct Case {
        const char* key;
        Role role;
        const char* name;
    };
    for (Case c : std::vector<Case>{{"title", Role::staticText, "PBX Connection Details"},
                                    {"success", Role::graphic, "Success"},
                                    {"domain", Role::editableText, "PBX Domain"},
                                    {"eye", Role::pushButton, "Show key"},
                                    {"progress", Role::progressBar, "Installation progress"},
                                    {"path", Role::staticText, "C:\\KavroProxy\\logs\\service.log"},
                                    {"count", Role::pushButton, "Count"},
                                    {"next", Role::pushButton, "Next"}}) {
        SCOPED_TRACE(c.key);
        // The whole widget is the right measure for the domain field here because no message is
        // shown. With one, the widget is taller than its node.
        EXPECT_EQ(nodeNamed(tree, c.role, c.name).semantics.bounds, t.rectOf(byKey(c.key)));
    }

    Rect log = t.rectOf(byKey("log"));
    const Node& list = nodeNamed(tree, Role::list, "Installation log");
    EXPECT_EQ(list.semantics.bounds, log);
    for (std::size_t i = 0; i < list.children.size(); ++i) {
        Rect item = list.children[i].semantics.bounds;
        EXPECT_EQ(item.x, log.x);
        EXPECT_NEAR(item.y, log.y + accessibility_sample::kLogRow * static_cast<float>(i), 0.01f);
        EXPECT_NEAR(item.height, accessibility_sample::kLogRow, 0.01f);
    }

    // The key's button lies over the key's field; the row under a point is
    // found inside the list.
    Rect eye = t.rectOf(byKey("eye"));
    Rect key = t.rectOf(byKey("key"));
    // The eye is the key field's suffix, so its center lies in both rectangles and the button must
    // win.
    EXPECT_EQ(tree.hitTest(eye.center()), &nodeNamed(tree, Role::pushButton, "Show key"));
    // Ten units in from the left edge is still on the field but well away from the button at its
    // other end.
    EXPECT_EQ(tree.hitTest({key.x + 10, key.center().y}), &nodeNamed(tree, Role::editableText, "Tunnel Auth Key"));
    // 2.5 rows down is 50, the middle of the third row, which runs from 40 to 60. The item must be
    // returned, not the list around it.
    EXPECT_EQ(tree.hitTest({log.x + 5, log.y + 2.5f * accessibility_sample::kLogRow}),
              &nodeNamed(tree, Role::listItem, "line 2"));
    // This point falls in the page's padding of 24, where no node lies.
    EXPECT_EQ(tree.hitTest({1, 1}), nullptr);
}

// 96 is a scale of 1 and 144 a scale of 1.5. The same expectations hold at both because node and
// widget rectangles are in logical units.
INSTANTIATE_TEST_SUITE_P(Dpi, AccessibilityLocations, ::testing::Values(96.0f, 144.0f));

// Types a key while the field is masked, looks for it throughout the tree, then reveals it with
// the eye button and expects it as the field's value.
TEST(AccessibilityTree, TheHiddenKeyIsProtectedAndItsTextNeverExposed) {
    WidgetTester t;
    t.mount(accessibility_sample::page());
    // The tap gives the field the focus, which is where typeText sends its characters.
    t.tap(byKey("key"));
    t.typeText("s3cret-key");
    t.pump();
    AccessibilityTree tree(t.pipeline());
    tree.update();

    const Node& key = nodeNamed(tree, Role::editableText, "Tunnel Auth Key");
    EXPECT_TRUE(has(key.semantics.states, States::protectedText));
    EXPECT_TRUE(has(key.semantics.states, States::focused));
    // No value at all, rather than a row of dots or an empty text, which would misstate what the
    // field holds.
    EXPECT_EQ(key.semantics.value, std::nullopt);
    // Searches the other nodes too, since the text could leak through a label, a description or a
    // list item. Looking for a part of the key also catches a shortened copy.
    for (const Node* n : everyNode(tree)) {
        for (const std::string* text : {&n->semantics.name, &n->semantics.description}) {
            EXPECT_EQ(text->find("s3cret"), std::string::npos) << *text;
        }
        // The value is optional, so a missing one is searched as an empty text.
        EXPECT_EQ(n->semantics.value.value_or("").find("s3cret"), std::string::npos);
    }

    // Shown on screen, the key is an ordinary text.
    ASSERT_TRUE(tree.performDefaultAction(nodeNamed(tree, Role::pushButton, "Show key").id));
    // The press only changes the page's state. The frame rebuilds the field unmasked, and the
    // update after it reads the result.
    t.pump();
    tree.update();
    const Node& shown = nodeNamed(tree, Role::editableText, "Tunnel Auth Key");
    EXPECT_FALSE(has(shown.semantics.states, States::protectedText));
    EXPECT_EQ(shown.semantics.value, "s3cret-key");
    EXPECT_EQ(shown.id, key.id) << "the same field";
}

// Presses Count once and tries four targets that must refuse: a disabled button, a label, a list
// item and an id no node has.
TEST(AccessibilityTree, TheDefaultActionPressesAnEnabledButtonOnly) {
    WidgetTester t;
    t.mount(accessibility_sample::page());
    AccessibilityTree tree(t.pipeline());
    tree.update();
    // Noted before the press because the name it is found by changes with the count.
    const int pressed = nodeNamed(tree, Role::staticText, "Pressed 0 times").id;

    EXPECT_TRUE(tree.performDefaultAction(nodeNamed(tree, Role::pushButton, "Count").id));
    EXPECT_FALSE(tree.performDefaultAction(nodeNamed(tree, Role::pushButton, "Next").id));
    EXPECT_FALSE(tree.performDefaultAction(nodeNamed(tree, Role::staticText, "PBX Domain").id));
    EXPECT_FALSE(tree.performDefaultAction(nodeNamed(tree, Role::listItem, "line 1").id));
    EXPECT_FALSE(tree.performDefaultAction(987654321));
    t.pump();

    std::vector<Change> changes = tree.update();
    // Exactly 1 also shows that none of the refused calls reached the counter.
    EXPECT_EQ(t.stateOf<PageState>(byKey("count")).presses, 1);
    EXPECT_EQ(tree.find(pressed)->semantics.name, "Pressed 1 time");
    // The whole page was rebuilt, but one text differs, so one change is told.
    EXPECT_EQ(changes, (std::vector<Change>{{Kind::name, pressed}}));
}

// Sets the domain first to a text the validator rejects and then to one it accepts, and follows
// the message as it appears and goes away.
TEST(AccessibilityTree, SettingAFieldsValueTypesItAndRunsItsValidation) {
    WidgetTester t;
    t.mount(accessibility_sample::page());
    AccessibilityTree tree(t.pipeline());
    tree.update();
    const int domain = nodeNamed(tree, Role::editableText, "PBX Domain").id;
    std::size_t before = tree.nodes().size();

    // True means that the field took the text, not that the text is valid: "nodot" is accepted and
    // then fails validation.
    ASSERT_TRUE(tree.setValue(domain, "nodot"));
    t.pump();
    std::vector<Change> changes = tree.update();
    const Node* field = tree.find(domain);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(t.stateOf<PageState>(byKey("domain")).domain.text(), "nodot");
    EXPECT_EQ(field->semantics.value, "nodot");
    // The message is the field's description, and a text of its own right
    // after it; the field's node keeps to the box above the message.
    EXPECT_EQ(field->semantics.description, accessibility_sample::kDomainMessage);
    // Guards the next step, which reads the node after the field.
    ASSERT_EQ(tree.nodes().size(), before + 1);
    // Nodes lie one after another in reading order, so the next element is what a reader meets
    // after the field.
    const Node& message = *(field + 1);
    EXPECT_EQ(message.semantics.role, Role::staticText);
    EXPECT_EQ(message.semantics.name, accessibility_sample::kDomainMessage);
    EXPECT_LE(field->semantics.bounds.bottom(), message.semantics.bounds.y);
    // The widget's rectangle takes in the message below the box, so the node must be the shorter
    // of the two.
    EXPECT_LT(field->semantics.bounds.height, t.rectOf(byKey("domain")).height);
    EXPECT_TRUE(contains(changes, {Kind::value, domain}));
    // The added message changes the view's children, so the reorder is told for the view, id 0.
    EXPECT_TRUE(contains(changes, {Kind::reorder, 0}));

    // Line breaks cannot be typed into a single-line field.
    ASSERT_TRUE(tree.setValue(domain, "pbx.example\n.kavro.cloud"));
    t.pump();
    tree.update();
    // The line break is dropped and the parts around it join. The result has a dot, so the
    // description empties and the node count returns to what it was.
    EXPECT_EQ(tree.find(domain)->semantics.value, "pbx.example.kavro.cloud");
    EXPECT_EQ(tree.find(domain)->semantics.description, "");
    EXPECT_EQ(tree.nodes().size(), before);
}

TEST(AccessibilityTree, ADisabledFieldIsUnavailableAndTakesNoValue) {
    WidgetTester t;
    TextEditingController text("kept");
    t.mount(test_theme::themed(Center{SizedBox{
        .width = 300, .child = TextField{.controller = &text, .enabled = false, .accessibleName = "Locked"}}}));
    AccessibilityTree tree(t.pipeline());
    tree.update();
    const Node& field = nodeNamed(tree, Role::editableText, "Locked");
    // Equality rules out focusable as well, which fits the refused focus below.
    EXPECT_EQ(field.semantics.states, States::unavailable);
    // A disabled field can still be read; it just cannot be changed.
    EXPECT_EQ(field.semantics.value, "kept");
    EXPECT_FALSE(tree.setValue(field.id, "changed"));
    EXPECT_FALSE(tree.focus(field.id));
    EXPECT_EQ(text.text(), "kept");
}

// Compares complete lists of changes, so a change too many fails like a missing one. Each update
// is measured against the one before it, so the steps depend on their order.
TEST(AccessibilityTree, UpdatesTellFocusNameValueStateAndReorderChangesAndNothingElse) {
    WidgetTester t;
    t.mount(accessibility_sample::page());
    AccessibilityTree tree(t.pipeline());
    // The first update tells one reorder of the view instead of a change for each new node.
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::reorder, 0}}));
    EXPECT_EQ(tree.update(), std::vector<Change>{}) << "nothing changed";

    const int domain = nodeNamed(tree, Role::editableText, "PBX Domain").id;
    const int key = nodeNamed(tree, Role::editableText, "Tunnel Auth Key").id;
    const int title = nodeNamed(tree, Role::staticText, "PBX Connection Details").id;
    const int progress = nodeNamed(tree, Role::progressBar, "Installation progress").id;
    const int next = nodeNamed(tree, Role::pushButton, "Next").id;
    const int log = nodeNamed(tree, Role::list, "Installation log").id;
    const int line1 = nodeNamed(tree, Role::listItem, "line 1").id;

    // With nothing focused yet, Tab goes to the first control that can take the focus, the domain
    // field, and the next Tab goes on to the key.
    t.pressKey(KeyCode::tab);
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::focus, domain}}));
    t.pressKey(KeyCode::tab);
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::focus, key}}));
    EXPECT_TRUE(tree.focus(domain));
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::focus, domain}}));

    // A rebuild keeps every node's id; what differs is told, in reading
    // order.
    auto& state = t.stateOf<PageState>(byKey("count"));
    // All three are set in one call, so a single frame and a single update carry them.
    state.setState([&] {
        state.title = "Installing";
        state.progress = 0.5f;
        state.nextEnabled = true;
    });
    t.pump();
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::name, title}, {Kind::value, progress}, {Kind::state, next}}));
    EXPECT_EQ(tree.find(progress)->semantics.value, "50%");
    // The button was unavailable and is now focusable, which is the state change told above.
    EXPECT_EQ(tree.find(next)->semantics.states, focusable);

    // Scrolling by one row: the list's items change, the lines still in
    // view keep their ids.
    ASSERT_TRUE(tree.focus(log));
    // Takes up the focus change, so that the update after the scroll tells the scroll alone.
    tree.update();
    t.pressKey(KeyCode::down);
    t.pump();
    // The reorder carries the list's id, not 0, because the list's children changed and the view's
    // did not.
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::reorder, log}}));
    EXPECT_EQ(nodeNamed(tree, Role::listItem, "line 1").id, line1);
    EXPECT_EQ(tree.find(log)->children.front().semantics.name, "line 1");
    EXPECT_EQ(tree.find(log)->children.back().semantics.name, "line 4");

    // Another page: the view's children are all new, and so are their ids.
    std::vector<int> old;
    // Collected before the new page replaces the nodes, to show that an id is not handed to a
    // different widget.
    for (const Node* n : everyNode(tree)) old.push_back(n->id);
    t.mount(test_theme::themed(Center{FilledButton{"Finish", [] {}}}));
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::reorder, 0}}));
    ASSERT_EQ(tree.nodes().size(), 1u);
    EXPECT_EQ(std::find(old.begin(), old.end(), tree.nodes()[0].id), old.end());
    // Looking up an id whose node is gone gives null.
    EXPECT_EQ(tree.find(domain), nullptr);
}

// Both pages are mounted during the transition. The test proves that first and then checks that
// the tree holds the new page alone.
TEST(AccessibilityTree, APageChangeShowsOnlyTheNewPageWhileTheOldOneFadesOut) {
    Router router{{{"/welcome", [] { return Widget(Center{FilledButton{"Install", [] {}}}); }},
                   {"/details", [] {
                        return Widget(Column{.children = {Text{"PBX Domain"},
                                                          TextField{.autofocus = true, .accessibleName = "PBX Domain"}}});
                    }}}};
    WidgetTester t;
    t.mount(test_theme::themed(RouterView{&router}));
    AccessibilityTree tree(t.pipeline());
    tree.update();
    const int install = nodeNamed(tree, Role::pushButton, "Install").id;
    // Kept only as an address to compare with. inTree does not read through it, so it can still be
    // passed once the element has been removed.
    const Element* oldButton = &t.find(ui::testing::byText("Install"));
    auto inTree = [&](const Element* wanted) {
        bool found = false;
        // Walks the mounted elements, not the accessibility tree. The lambda is a std::function
        // because it has to refer to itself to go down into the children.
        std::function<void(Element&)> walk = [&](Element& e) {
            found = found || &e == wanted;
            e.visitChildren(walk);
        };
        walk(*t.pipeline().root());
        return found;
    };

    ASSERT_TRUE(router.go("/details"));
    t.pump();
    // Without this the test would prove nothing, since an old page already removed would be
    // missing from the tree anyway.
    ASSERT_TRUE(inTree(oldButton)) << "the old page is still on screen, fading out";
    std::vector<Change> changes = tree.update();
    EXPECT_EQ(tree.find(install), nullptr);
    // The label and the field of the new page. Any node left from the old page would raise the
    // count.
    ASSERT_EQ(tree.nodes().size(), 2u);
    const int field = nodeNamed(tree, Role::editableText, "PBX Domain").id;
    // The reader hears that the page changed, then where the focus is.
    EXPECT_EQ(changes, (std::vector<Change>{{Kind::reorder, 0}, {Kind::focus, field}}));

    // Runs the transition to its end, after which the old button's element must be gone too.
    t.pumpAndSettle();
    EXPECT_FALSE(inTree(oldButton));
    EXPECT_EQ(tree.update(), std::vector<Change>{}) << "the end of the fade changes nothing a reader hears";
}

// A dialog page gives a node of role alert, named by its title. The order of the changes matters
// here: the page, then its title, then the focused control.
TEST(AccessibilityTree, ANewDialogPageIsAnnouncedByItsTitleBeforeItsFocusedControl) {
    Router router{{{"/welcome",
                    [] {
                        return Widget(DialogPage{
                            .child = Center{FilledButton{.label = "Install", .onPressed = [] {}, .isDefault = true}},
                            .title = "Welcome",
                            .description = "What Setup does"});
                    }},
                   {"/details", [] {
                        return Widget(DialogPage{
                            .child = Column{.children = {TextField{.autofocus = true, .accessibleName = "PBX Domain"}}},
                            .title = "Details"});
                    }}}};
    WidgetTester t;
    t.mount(test_theme::themed(RouterView{&router}));
    AccessibilityTree tree(t.pipeline());
    std::vector<Change> first = tree.update();
    const Node& welcome = nodeNamed(tree, Role::alert, "Welcome");
    EXPECT_EQ(welcome.semantics.description, "What Setup does");
    // The default button has the focus when the page appears.
    EXPECT_EQ(first, (std::vector<Change>{{Kind::reorder, 0},
                                          {Kind::alert, welcome.id},
                                          {Kind::focus, nodeNamed(tree, Role::pushButton, "Install").id}}));

    ASSERT_TRUE(router.go("/details"));
    t.pump();
    std::vector<Change> changes = tree.update();
    // The ids are looked up after the update, because the new page's nodes do not exist before it.
    EXPECT_EQ(changes, (std::vector<Change>{{Kind::reorder, 0},
                                            {Kind::alert, nodeNamed(tree, Role::alert, "Details").id},
                                            {Kind::focus, nodeNamed(tree, Role::editableText, "PBX Domain").id}}));
    t.pumpAndSettle();
    // Ending the transition must not repeat the announcement or the focus.
    EXPECT_EQ(tree.update(), std::vector<Change>{}) << "a page is announced once";
}

TEST(AccessibilityTree, ALiveTextTellsItsNewTextOnceAnUpdateHoweverOftenItChanged) {
    // Mounting the same shape with other texts updates the nodes in place, so the ids noted below
    // stay good. The last argument of the first Text marks it as live; the second Text leaves it
    // out.
    auto page = [](std::string status, std::string other) {
        return test_theme::themed(Column{.children = {Text{std::move(status), {}, TextAlign::start, TextWrap::wrap, true},
                                                      Text{std::move(other)}}});
    };
    WidgetTester t;
    t.mount(page("Copying files", "Log"));
    AccessibilityTree tree(t.pipeline());
    tree.update();
    const int status = nodeNamed(tree, Role::staticText, "Copying files").id;
    const int other = nodeNamed(tree, Role::staticText, "Log").id;
    EXPECT_TRUE(tree.find(status)->semantics.live);
    EXPECT_FALSE(tree.find(other)->semantics.live);

    // Two new texts within one frame: the reader is told the last, once.
    t.mount(page("Configuring Kavro Proxy", "Log"));
    // No update runs between the two mounts, so "Configuring Kavro Proxy" is replaced before the
    // tree sees it.
    t.mount(page("[INFO] Registering the service", "Log"));
    // A live text tells two changes for the same node: its new name, then the announcement.
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::name, status}, {Kind::liveRegion, status}}));
    EXPECT_EQ(tree.find(status)->semantics.name, "[INFO] Registering the service");
    // A text that is not live tells its change as a name change only.
    t.mount(page("[INFO] Registering the service", "Log 2"));
    EXPECT_EQ(tree.update(), (std::vector<Change>{{Kind::name, other}}));
}

// Without an accessible name the list gives neither a list node nor items. The texts and buttons
// in its rows become nodes of the view, provided they are in sight.
TEST(AccessibilityTree, AnUnnamedListIsOnlyAScrollingViewWhoseWidgetsInSightAreRead) {
    // Rows of 40 in a view of 100: rows 0 and 1 are in sight, row 2 half,
    // the rest (built for the margin below the view) out of sight.
    WidgetTester t;
    // Aligned to the top left, the view starts at y = 0, so its lower edge is at 100 and can be
    // compared directly.
    t.mount(test_theme::themed(Align{
        .alignment = Alignment::topLeft(),
        .child = SizedBox{
            .width = 300,
            .height = 100,
            .child = ListView{.itemCount = 10,
                              .itemBuilder = [](std::size_t i) -> Widget {
                                  return Keyed{"row" + std::to_string(i),
                                               Row{.children = {Text{"Row " + std::to_string(i)},
                                                                FilledButton{"Open " + std::to_string(i), [] {}}}}};
                              },
                              .itemExtent = 40}}}));
    AccessibilityTree tree(t.pipeline());
    tree.update();

    std::vector<std::string> read;
    for (const Node& n : tree.nodes()) {
        EXPECT_NE(n.semantics.role, Role::list);
        read.push_back(n.semantics.name);
    }
    // Row 2 runs from 80 to 120 and the view ends at 100, so it still counts as in sight. Row 3
    // starts at 120 and is left out.
    EXPECT_EQ(read, (std::vector<std::string>{"Row 0", "Open 0", "Row 1", "Open 1", "Row 2", "Open 2"}));
    // A button inside the list can be pressed like one outside it.
    EXPECT_TRUE(tree.performDefaultAction(nodeNamed(tree, Role::pushButton, "Open 1").id));
    // The row cut by the view's edge is read where it shows.
    Rect open2 = nodeNamed(tree, Role::pushButton, "Open 2").semantics.bounds;
    // The node's rectangle is cut off at the view's edge, while the widget keeps its full height,
    // as the next check shows.
    EXPECT_FLOAT_EQ(open2.bottom(), 100);
    EXPECT_LT(open2.height, t.find(ui::testing::byText("Open 2")).size().height);
}

}  // namespace

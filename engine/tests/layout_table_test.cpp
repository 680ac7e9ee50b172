/*
 * Feeds each row of a table of widget trees through building and layout, then compares where the
 * named boxes landed with rectangles worked out by hand. A row carries its tree, the size of the
 * view and the expected rectangles. The parameterised test makes a new host and pipeline for the
 * row, sets the root, lays it out, and only then looks boxes up by key in the element tree. No
 * state passes from one row to the next, so rows can be added or run singly. Expected positions
 * are measured from the view's corner, not from the parent box.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/core/pipeline.h"
#include "ui/layout/box.h"
#include "ui/layout/flex.h"

// Layout in plain numbers: trees of keyed empty boxes laid out in a
// pipeline with no device, and the rectangles they end up in.

namespace {

using ui::Keyed;
using ui::Rect;
using ui::SizedBox;
using ui::Widget;

// The pipeline needs a host to ask for frames. The test drives layout itself by calling
// buildAndLayout, so a request can be dropped without holding anything up.
struct NoDevice : ui::PipelineHost {
    void requestFrame() override {}
};

// Searches the whole element tree, parents before children, for the element whose widget has this
// key. A key that isn't found gives -1 in all four fields, which no row of the table expects, so a
// misspelt key fails the comparison instead of passing unnoticed.
Rect rectOf(ui::Element& root, const std::string& key) {
    Rect found{-1, -1, -1, -1};
    // The lambda calls itself through visitChildren, so it needs a named std::function type; with
    // auto it could not refer to itself in its own initialiser.
    std::function<void(ui::Element&)> walk = [&](ui::Element& e) {
        // The walk doesn't stop at a match: if a key occurs twice in a tree, the later element
        // wins. Keep keys unique within a tree.
        if (e.widget().key() == key) found = e.globalRect();
        e.visitChildren(walk);
    };
    walk(root);
    return found;
}

// The size is a request that the parent may override. "under" asks for 380 by 200 and keeps it in
// the loose stack, but becomes 400 by 300 in the expanding one. A 0 is used where the parent
// decides that side, as for "header", which a stretching column widens to 760.
Widget box(const char* key, float w, float h) { return Keyed{key, SizedBox{w, h}}; }
// Has no size of its own, for places where the parent settles it, such as inside Expanded, Padding
// or a Positioned with width and height.
Widget fill(const char* key) { return Keyed{key, SizedBox{}}; }

// Rows are written as plain brace lists, so the order of these fields is the order of the values
// in the table.
struct LayoutCase {
    const char* name;
    Widget tree;
    ui::Size view;
    // Only the keys listed here are checked, in any order; a box left out of the list can move
    // without failing the test.
    std::vector<std::pair<std::string, Rect>> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// LayoutCase. It makes a failure show the row's name rather than a dump of the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, PlacesEveryBoxWhereExpected) {
    const LayoutCase& c = GetParam();
    // Declared before the pipeline so that it is destroyed after it.
    NoDevice host;
    ui::Pipeline pipeline(host);
    pipeline.setRoot(c.tree);
    // Must come after setRoot and before any rectangle is read, since this is the step that gives
    // the elements their places.
    pipeline.buildAndLayout(c.view);
    for (auto& [key, want] : c.expected) {
        Rect got = rectOf(*pipeline.root(), key);
        // The tolerance absorbs float rounding in shares such as 632 × 5 / 9. EXPECT rather than
        // ASSERT lets one run report every wrong side of every box, each labelled with its key.
        EXPECT_NEAR(got.x, want.x, 0.01) << key;
        EXPECT_NEAR(got.y, want.y, 0.01) << key;
        EXPECT_NEAR(got.width, want.width, 0.01) << key;
        EXPECT_NEAR(got.height, want.height, 0.01) << key;
    }
}

using namespace ui;

// 760 - 2 × 48 of inset leaves 664; 32 between the parts leaves 632 to split
// 5:4.
const float kFive = 632.0f * 5 / 9, kFour = 632.0f * 4 / 9;

// Without a name generator the tests are numbered by position, so inserting a row renumbers those
// after it. Expected values follow from the space left over. In the button bar, 16 of padding puts
// the right edge at 744: "cancel" starts at 644, "next" at 644 - 12 - 88 = 544, and (60 - 36) / 2
// = 12 gives y. For space evenly, 100 - 20 leaves 80 for three gaps of 26.67, so "e2" starts at
// 26.67 + 10 + 26.67 = 63.33.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTable,
    ::testing::Values(
        LayoutCase{"flex 5:4 with a fixed gap",
                   Padding{EdgeInsets::all(48),
                           Row{.crossAxis = CrossAxis::stretch,
                               .children = {Expanded{fill("left"), 5}, Gap{32}, Expanded{fill("right"), 4}}}},
                   {760, 480},
                   {{"left", {48, 48, kFive, 384}}, {"right", {48 + kFive + 32, 48, kFour, 384}}}},
        LayoutCase{"column with gaps, items left-aligned",
                   Column{.crossAxis = CrossAxis::start,
                          .children = {box("a", 100, 20), Gap{8}, box("b", 50, 22), Gap{16}, box("c", 70, 10)}},
                   {400, 300},
                   {{"a", {0, 0, 100, 20}}, {"b", {0, 28, 50, 22}}, {"c", {0, 66, 70, 10}}}},
        LayoutCase{"column centred vertically as a block",
                   Column{.mainAxis = MainAxis::center,
                          .crossAxis = CrossAxis::start,
                          .children = {box("a", 100, 40), Gap{20}, box("b", 60, 40)}},
                   {400, 300},
                   {{"a", {0, 100, 100, 40}}, {"b", {0, 160, 60, 40}}}},
        LayoutCase{"button bar: packed right, 12 between, centred vertically",
                   Column{.crossAxis = CrossAxis::stretch,
                          .children = {SizedBox{
                              .height = 60,
                              .child = Padding{EdgeInsets::symmetric(16, 0),
                                               Row{.mainAxis = MainAxis::end,
                                                   .spacing = 12,
                                                   .children = {box("back", 88, 36), box("next", 88, 36),
                                                                box("cancel", 100, 36)}}}}}},
                   {760, 540},
                   {{"cancel", {644, 12, 100, 36}}, {"next", {544, 12, 88, 36}}, {"back", {444, 12, 88, 36}}}},
        LayoutCase{"one button: no gap on either side",
                   Row{.mainAxis = MainAxis::end, .spacing = 12, .children = {box("only", 88, 36)}},
                   {300, 36},
                   {{"only", {212, 0, 88, 36}}}},
        LayoutCase{"padding on each side",
                   Padding{EdgeInsets{1, 2, 3, 4}, fill("in")},
                   {200, 100},
                   {{"in", {1, 2, 196, 94}}}},
        LayoutCase{"frame: header, expanded content, button bar",
                   Column{.crossAxis = CrossAxis::stretch,
                          .children = {box("header", 0, 64), Expanded{fill("content")}, box("bar", 0, 60)}},
                   {760, 540},
                   {{"header", {0, 0, 760, 64}}, {"content", {0, 64, 760, 416}}, {"bar", {0, 480, 760, 60}}}},
        LayoutCase{"header strip: all but 72 on the left",
                   Row{.crossAxis = CrossAxis::stretch,
                       .children = {Expanded{fill("title")}, box("strip", 72, 0)}},
                   {760, 64},
                   {{"title", {0, 0, 688, 64}}, {"strip", {688, 0, 72, 64}}}},
        LayoutCase{"align bottom right and centre",
                   Stack{.fit = StackFit::expand,
                         .children = {Align{Alignment::bottomRight(), box("br", 50, 50)},
                                      Center{box("c", 20, 10)}}},
                   {200, 100},
                   {{"br", {150, 50, 50, 50}}, {"c", {90, 45, 20, 10}}}},
        LayoutCase{"stack: centred layers and a positioned child",
                   Stack{.alignment = Alignment::center(),
                         .fit = StackFit::expand,
                         .children = {box("under", 380, 200), box("over", 220, 100),
                                      Positioned{.top = 5, .right = 10, .width = 20, .height = 20,
                                                 .child = fill("pin")}}},
                   {400, 300},
                   {{"under", {0, 0, 400, 300}}, {"over", {0, 0, 400, 300}}, {"pin", {370, 5, 20, 20}}}},
        LayoutCase{"loose stack centres its children",
                   Center{Stack{.alignment = Alignment::center(),
                                .children = {box("under", 380, 200), box("over", 220, 100)}}},
                   {400, 300},
                   {{"under", {10, 50, 380, 200}}, {"over", {90, 100, 220, 100}}}},
        LayoutCase{"decorated box with inner margin, height from content",
                   Column{.crossAxis = CrossAxis::start,
                          .children = {SizedBox{.width = 220,
                                                .child = DecoratedBox{.color = Color::rgb(0x16294E),
                                                                      .padding = EdgeInsets{16, 14, 16, 14},
                                                                      .child = Keyed{"row", Row{.children = {box("icon", 20, 20), Gap{12}, box("label", 100, 16)}}}}}}},
                   {760, 540},
                   {{"row", {16, 14, 188, 20}}, {"icon", {16, 14, 20, 20}}, {"label", {48, 16, 100, 16}}}},
        LayoutCase{"space between and space evenly",
                   Column{.children = {Row{.mainAxis = MainAxis::spaceBetween,
                                           .children = {box("l", 10, 10), box("m", 10, 10), box("r", 10, 10)}},
                                       Row{.mainAxis = MainAxis::spaceEvenly,
                                           .children = {box("e1", 10, 10), box("e2", 10, 10)}}}},
                   {100, 100},
                   {{"l", {0, 0, 10, 10}}, {"m", {45, 0, 10, 10}}, {"r", {90, 0, 10, 10}},
                    {"e1", {80.0f / 3, 10, 10, 10}}, {"e2", {160.0f / 3 + 10, 10, 10, 10}}}},
        LayoutCase{"cross axis end and centre",
                   Row{.crossAxis = CrossAxis::end, .children = {box("short", 10, 10), box("tall", 10, 30)}},
                   {100, 30},
                   {{"short", {0, 20, 10, 10}}, {"tall", {10, 0, 10, 30}}}},
        LayoutCase{"expanded shares what fixed children leave",
                   Row{.children = {box("fixed", 100, 10), Expanded{Keyed{"x", SizedBox{.height = 10}}},
                                    Expanded{Keyed{"y", SizedBox{.height = 10}}, 3}}},
                   {500, 10},
                   {{"fixed", {0, 0, 100, 10}}, {"x", {100, 0, 100, 10}}, {"y", {200, 0, 300, 10}}}},
        LayoutCase{"spacer pushes to the right",
                   Row{.children = {box("a", 10, 10), Spacer{}, box("b", 10, 10)}},
                   {100, 10},
                   {{"a", {0, 0, 10, 10}}, {"b", {90, 0, 10, 10}}}},
        LayoutCase{"connector centred under a tile in a centred column",
                   Column{.mainAxis = MainAxis::center,
                          .children = {box("tile", 220, 48), box("connector", 1, 20), box("tile2", 220, 48)}},
                   {400, 300},
                   {{"tile", {90, 92, 220, 48}}, {"connector", {199.5f, 140, 1, 20}}, {"tile2", {90, 160, 220, 48}}}},
        LayoutCase{"overflow box keeps its child's width and centres it beyond a narrower column",
                   Row{.crossAxis = CrossAxis::stretch,
                       .children = {box("left", 100, 10),
                                    Keyed{"column", SizedBox{.width = 200,
                                                             .child = OverflowBox{.width = 380, .child = box("wide", 0, 50)}}}}},
                   {300, 300},
                   {{"column", {100, 0, 200, 300}}, {"wide", {100 + (200 - 380) / 2.0f, 125, 380, 50}}}}));

}  // namespace

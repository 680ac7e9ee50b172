/*
 * Checks the scrollbar's geometry and pointer handling against a plain scroll position, without a
 * window or widget tree. One test sets a position and compares the computed thumb rectangle. The
 * other sends presses, moves and releases through one scrollbar and reads the offset left behind.
 * Both work with a view 500 pixels high, so the expected numbers follow from the ratio of view to
 * content.
 */
#include <gtest/gtest.h>

#include <vector>

#include "widgets/scrollbar.h"

// The scrollbar on its own, over a plain scroll position: where its thumb
// stands and what a click or a drag does to the position.

namespace {

using ui::PointerPhase;
using ui::Rect;
using ui::Scrollbar;

// A view 500 pixels high showing `max + 500` pixels of content.
struct Position final : ui::ScrollPosition {
    double at = 0;
    double max = 0;
    double offset() const override { return at; }
    double maxScrollExtent() const override { return max; }
    float viewportExtent() const override { return 500; }
    // Stores the offset unclamped, so the cases that stop at 0 or at the maximum show that the
    // scrollbar itself keeps to the range.
    void jumpTo(double offset) override { at = offset; }
};

constexpr float kViewWidth = 200;

struct ThumbCase {
    const char* name;
    double max;
    double offset;
    Rect thumb;
};

TEST(Scrollbar, TheThumbShowsWhichPartOfTheContentIsInView) {
    // The thumb is centred in the gutter: its left edge lies half the gutter plus half its own
    // thickness in from the view's right edge.
    const float x = kViewWidth - (Scrollbar::kGutter + Scrollbar::kThickness) / 2;
    const std::vector<ThumbCase> cases = {
        {"twice the view, at the top", 500, 0, {x, 0, 6, 250}},
        {"twice the view, at the end", 500, 500, {x, 250, 6, 250}},
        {"twice the view, halfway", 500, 250, {x, 125, 6, 250}},
        {"very long content keeps a thumb to grab", 1e6, 1e6, {x, 476, 6, Scrollbar::kMinThumb}},
        {"nothing to scroll", 0, 0, {x, 0, 6, 500}},
    };
    // The thumb's height is the view's share of the content: 500 × 500 / 1000 = 250. With a
    // maximum of 1e6 that share is under one pixel, so kMinThumb applies and the thumb starts at
    // 476 to end at 500.
    for (const ThumbCase& c : cases) {
        Position position;
        position.max = c.max;
        position.at = c.offset;
        Rect thumb = Scrollbar::thumbRect(position, kViewWidth);
        EXPECT_EQ(thumb, c.thumb) << c.name << ": " << thumb.x << "," << thumb.y << " " << thumb.width << "x"
                                  << thumb.height;
    }
}

struct Event {
    PointerPhase phase;
    float x;
    float y;
};

struct PointerCase {
    const char* name;
    double start;
    std::vector<Event> events;
    bool firstConcernsScrollbar;
    double offset;
};

TEST(Scrollbar, ClicksOnTheTrackPageAndDragsMoveThePositionWithinItsRange) {
    const float bar = kViewWidth - 5;
    const std::vector<PointerCase> cases = {
        {"a click left of the gutter", 0, {{PointerPhase::down, 150, 400}}, false, 0},
        {"below the thumb pages down", 0, {{PointerPhase::down, bar, 400}}, true, 450},
        {"above the thumb pages up", 500, {{PointerPhase::down, bar, 100}}, true, 50},
        {"paging stops at the end", 400, {{PointerPhase::down, bar, 490}}, true, 500},
        {"a drag moves by the content's share of the track",
         0,
         {{PointerPhase::down, bar, 100}, {PointerPhase::move, bar, 225}},
         true,
         250},
        {"a drag stops at the end", 0, {{PointerPhase::down, bar, 100}, {PointerPhase::move, bar, 1000}}, true, 500},
        {"a drag stops at the top", 500, {{PointerPhase::down, bar, 400}, {PointerPhase::move, bar, -600}}, true, 0},
        {"releasing ends the drag",
         0,
         {{PointerPhase::down, bar, 100}, {PointerPhase::up, bar, 100}, {PointerPhase::move, bar, 225}},
         true,
         0},
    };
    // With 1000 pixels of content the thumb is 250 high and has 250 pixels of free track. Moving
    // it by 125 therefore scrolls 125 / 250 × 500 = 250. A page is 450, so paging down from 400 is
    // cut to 500.
    for (const PointerCase& c : cases) {
        Position position;
        position.max = 500;
        position.at = c.start;
        // A new scrollbar for each case keeps a drag left unreleased from reaching the next one.
        Scrollbar scrollbar;
        bool first = true;
        for (const Event& e : c.events) {
            ui::PointerEvent event{.phase = e.phase,
                                   .position = {e.x, e.y},
                                   .global = {e.x, e.y},
                                   .button = ui::MouseButton::left};
            bool concerned = scrollbar.handlePointer(event, position, kViewWidth);
            if (first) {
                EXPECT_EQ(concerned, c.firstConcernsScrollbar) << c.name;
            }
            first = false;
        }
        EXPECT_NEAR(position.at, c.offset, 1e-6) << c.name;
    }
}

}  // namespace

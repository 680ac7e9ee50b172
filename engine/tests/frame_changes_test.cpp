#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "render/paint_record.h"

// What a frame repaints, worked out from two frames' paint records by plain
// numbers, and how changed areas are merged into a few passes.

namespace {

using ui::PaintRecord;
using ui::PixelRect;

std::vector<PixelRect> sorted(std::vector<PixelRect> areas) {
    std::ranges::sort(areas, {}, [](PixelRect r) { return std::tuple(r.left, r.top, r.right, r.bottom); });
    return areas;
}

std::string describe(const std::vector<PixelRect>& areas) {
    std::string out;
    for (PixelRect r : areas) {
        out += "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom) + "} ";
    }
    return out;
}

PaintRecord recordOf(std::vector<PaintRecord::Op> ops) {
    PaintRecord record;
    record.ops = std::move(ops);
    return record;
}

constexpr PixelRect kSurface{0, 0, 1000, 1000};
constexpr PixelRect kTopLeft{10, 10, 50, 50};
constexpr PixelRect kOverTopLeft{30, 30, 70, 70};
constexpr PixelRect kFarAway{600, 600, 640, 640};

struct ChangeCase {
    const char* name;
    std::vector<PaintRecord::Op> before;
    std::vector<PaintRecord::Op> after;
    std::vector<PixelRect> repainted;
};

TEST(FrameChanges, RepaintWhatDiffersBetweenTwoRecords) {
    const std::vector<ChangeCase> cases = {
        {"the same operations", {{1, kTopLeft}, {2, kFarAway}}, {{1, kTopLeft}, {2, kFarAway}}, {}},
        {"one drawn in another colour", {{1, kTopLeft}, {2, kFarAway}}, {{1, kTopLeft}, {3, kFarAway}}, {kFarAway}},
        {"one moved far", {{1, kTopLeft}}, {{1, {300, 10, 340, 50}}}, {kTopLeft, {300, 10, 340, 50}}},
        {"one gone", {{1, kTopLeft}, {2, kFarAway}}, {{1, kTopLeft}}, {kFarAway}},
        {"one added", {{1, kTopLeft}}, {{1, kTopLeft}, {2, kFarAway}}, {kFarAway}},
        {"two overlapping drawn in the other order", {{1, kTopLeft}, {2, kOverTopLeft}},
         {{2, kOverTopLeft}, {1, kTopLeft}}, {kTopLeft}},
        {"a change over most of the surface", {{1, {0, 0, 1000, 700}}}, {{2, {0, 0, 1000, 700}}}, {kSurface}},
    };
    for (const ChangeCase& c : cases) {
        ui::render::FrameChanges changes =
            ui::render::frameChanges(recordOf(c.before), recordOf(c.after), kSurface, true);
        EXPECT_EQ(sorted(changes.areas), sorted(c.repainted))
            << c.name << ": repainted " << describe(changes.areas);
        EXPECT_TRUE(changes.moves.empty()) << c.name;
    }
}

struct MergeCase {
    const char* name;
    std::vector<PixelRect> areas;
    std::size_t maxCount;
    std::vector<PixelRect> merged;
};

TEST(FrameChanges, AreasMergeWhenTheirCommonBoundsAddLittleAndDownToTheLimit) {
    const std::vector<MergeCase> cases = {
        {"far apart", {kTopLeft, kFarAway}, 6, {kTopLeft, kFarAway}},
        {"side by side", {{0, 0, 10, 10}, {10, 0, 20, 10}}, 6, {{0, 0, 20, 10}}},
        {"a narrow gap", {{0, 0, 100, 100}, {0, 110, 100, 210}}, 6, {{0, 0, 100, 210}}},
        // Painted as one, the common bounds may add a band of 16 pixels
        // around them, and no more.
        {"a gap the band covers", {{0, 0, 100, 100}, {0, 140, 100, 240}}, 6, {{0, 0, 100, 240}}},
        {"a gap just past the band",
         {{0, 0, 100, 100}, {0, 160, 100, 260}},
         6,
         {{0, 0, 100, 100}, {0, 160, 100, 260}}},
        {"a bridge between two",
         {{0, 0, 100, 100}, {300, 0, 400, 100}, {100, 0, 300, 100}},
         6,
         {{0, 0, 400, 100}}},
        {"over the limit, the cheapest pair",
         {{0, 0, 50, 50}, {200, 0, 250, 50}, {1000, 1000, 1050, 1050}},
         2,
         {{0, 0, 250, 50}, {1000, 1000, 1050, 1050}}},
        {"a limit of none is one", {kTopLeft, kFarAway}, 0, {{10, 10, 640, 640}}},
    };
    for (const MergeCase& c : cases) {
        std::vector<PixelRect> merged = ui::render::mergeAreas(c.areas, c.maxCount);
        EXPECT_EQ(sorted(merged), sorted(c.merged)) << c.name << ": merged into " << describe(merged);
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "widgets/extent_index.h"

// The lazy list's index of row heights against a plain list of heights:
// running sums and the row at an offset, as rows are measured, added and
// removed, across the edges of its blocks of rows.

namespace {

using ui::ExtentIndex;

struct Model {
    float estimate = 20;
    std::vector<float> heights;

    double prefix(std::size_t i) const {
        double sum = 0;
        for (std::size_t k = 0; k < i; ++k) sum += heights[k];
        return sum;
    }
    // The last row that starts at or before `offset`; the last row when
    // past the end.
    std::size_t rowAt(double offset) const {
        std::size_t row = 0;
        double y = 0;
        for (std::size_t k = 0; k < heights.size(); ++k) {
            if (y <= offset) row = k;
            y += heights[k];
        }
        return row;
    }
};

void expectSame(const ExtentIndex& index, const Model& model, const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(index.size(), model.heights.size());
    for (std::size_t i = 0; i <= model.heights.size(); ++i) {
        ASSERT_NEAR(index.prefix(i), model.prefix(i), 1e-6) << "rows before " << i;
        if (i < model.heights.size()) {
            ASSERT_EQ(index.height(i), model.heights[i]) << "row " << i;
        }
    }
    if (model.heights.empty()) return;
    double total = model.prefix(model.heights.size());
    ASSERT_NEAR(index.total(), total, 1e-6);
    // Every row start, just before and after it, and past both ends.
    std::vector<double> offsets{-5, total, total + 100};
    for (std::size_t i = 0; i < model.heights.size(); ++i) {
        double y = model.prefix(i);
        offsets.insert(offsets.end(), {y, y + 0.25, y - 0.25});
    }
    for (double offset : offsets) {
        ASSERT_EQ(index.rowAt(offset), model.rowAt(offset)) << "at offset " << offset;
    }
}

TEST(ExtentIndex, MatchesAPlainListOfHeightsThroughMeasuresGrowthAndShrinking) {
    std::mt19937 random(7);
    ExtentIndex index;
    Model model;
    // (Heights whose sums are exact, so that offsets right at a row's start
    // compare exactly.)
    index.reset(0, 18.5f);
    model.estimate = 18.5f;
    // Heights as a log's rows have them: most one line, some wrapped, some
    // measured at the estimate, some empty.
    const float kinds[] = {18.5f, 18.5f, 37.0f, 55.5f, 0.0f, 18.5f};
    int shrunk = 0;
    for (int round = 0; round < 40; ++round) {
        std::size_t count = model.heights.size();
        if (round % 5 == 4) {
            // Shrink now and then, measured rows and all.
            std::size_t cut = std::min<std::size_t>(count, 1 + random() % 100);
            count -= cut;
            shrunk += cut > 0;
        } else if (random() % 2) {
            // Grow, often across a block's edge.
            count += random() % 150;
        }
        index.resize(count);
        model.heights.resize(count, model.estimate);
        for (int k = 0; k < 12 && count > 0; ++k) {
            std::size_t i = random() % count;
            float h = kinds[random() % std::size(kinds)];
            index.set(i, h);
            model.heights[i] = h;
        }
        expectSame(index, model, "round " + std::to_string(round));
    }
    ASSERT_EQ(shrunk, 8) << "every fifth round must have had rows to take away";
    // Starting over forgets every measure.
    index.reset(130, 20);
    expectSame(index, Model{20, std::vector<float>(130, 20.0f)}, "after a reset");
}

TEST(ExtentIndex, AMillionRowsAtTheEstimateFindTheirPlaces) {
    const double e = 18.6f;
    ExtentIndex index;
    index.reset(0, 18.6f);
    index.resize(1'000'000);
    index.set(999'999, 40);
    index.set(64, 0);
    EXPECT_NEAR(index.prefix(65), 64 * e, 1e-6);
    EXPECT_EQ(index.rowAt(64 * e), 65u) << "a row without height is passed over";
    EXPECT_NEAR(index.total(), 999'998 * e + 40, 1e-3);
    EXPECT_EQ(index.rowAt(500'000 * e - e + 1e-3), 500'000u);
    EXPECT_EQ(index.rowAt(500'000 * e - e - 1e-3), 499'999u);
    EXPECT_EQ(index.rowAt(index.total() - 1), 999'999u);
    EXPECT_EQ(index.rowAt(index.total() + 1), 999'999u);
}

}  // namespace

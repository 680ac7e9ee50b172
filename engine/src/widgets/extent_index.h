#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace ui {

// Heights of the rows of a lazy list and their running sums, so that "where
// does row i start" and "which row is at offset y" cost O(log n) for any
// number of rows. Rows count at an estimated height until they are measured.
//
// A list may grow by millions of rows of which only those near the view are
// ever measured, and most of those at the estimate (a log's lines, one
// line high). So only heights that differ from the estimate are kept, in
// blocks of 64 rows, and the running sums are a Fenwick tree over the
// blocks' differences: a block of rows all at the estimate costs 12 bytes.
class ExtentIndex {
public:
    std::size_t size() const { return count_; }
    float estimate() const { return estimate_; }

    // Forgets every measurement; all rows count at `estimate`.
    void reset(std::size_t count, float estimate) {
        estimate_ = estimate;
        count_ = count;
        slotOf_.assign(blocksFor(count), kNoSlot);
        slots_.clear();
        tree_.assign(slotOf_.size() + 1, 0.0);
    }

    // Adds or removes rows at the end; new rows count at the estimate.
    void resize(std::size_t count) {
        if (count < count_) {
            // Shrinking is rare (a list replaced by a shorter one): start over,
            // keeping the heights of the rows that remain.
            std::vector<std::pair<std::size_t, float>> kept;
            for (std::size_t b = 0; b < slotOf_.size(); ++b) {
                if (slotOf_[b] == kNoSlot) continue;
                for (std::size_t k = 0; k < kBlock && b * kBlock + k < count; ++k) {
                    float h = slots_[slotOf_[b]][k];
                    if (!std::isnan(h)) kept.emplace_back(b * kBlock + k, h);
                }
            }
            reset(count, estimate_);
            for (auto [i, h] : kept) set(i, h);
            return;
        }
        count_ = count;
        while (slotOf_.size() < blocksFor(count)) {
            // Appending node n: its range of blocks (n - lowbit(n), n] holds
            // no differences yet besides those of the earlier blocks in it,
            // which the tree already has.
            std::size_t n = slotOf_.size() + 1;
            std::size_t low = n & (~n + 1);
            slotOf_.push_back(kNoSlot);
            tree_.push_back(differences(n - 1) - differences(n - low));
        }
    }

    float height(std::size_t i) const {
        std::uint32_t slot = slotOf_[i / kBlock];
        if (slot == kNoSlot) return estimate_;
        float h = slots_[slot][i % kBlock];
        return std::isnan(h) ? estimate_ : h;
    }

    void set(std::size_t i, float h) {
        double delta = double(h) - height(i);
        std::size_t block = i / kBlock;
        if (slotOf_[block] == kNoSlot) {
            if (delta == 0) return;
            slotOf_[block] = std::uint32_t(slots_.size());
            slots_.emplace_back();
            slots_.back().fill(std::nanf(""));
        }
        slots_[slotOf_[block]][i % kBlock] = h;
        if (delta == 0) return;
        for (std::size_t k = block + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += delta;
    }

    // Sum of the heights of rows [0, i).
    double prefix(std::size_t i) const {
        std::size_t block = i / kBlock;
        double sum = double(i) * estimate_ + differences(block);
        std::uint32_t slot = block < slotOf_.size() ? slotOf_[block] : kNoSlot;
        if (slot != kNoSlot) {
            for (std::size_t k = 0; k < i % kBlock; ++k) sum += difference(slots_[slot][k]);
        }
        return sum;
    }
    double total() const { return prefix(count_); }

    // The row that covers `offset` (the last row when past the end): the
    // last row that starts at or before it.
    std::size_t rowAt(double offset) const {
        std::size_t blocks = slotOf_.size();
        if (count_ == 0) return 0;
        // The last block that starts at or before the offset.
        std::size_t pos = 0;
        std::size_t step = 1;
        while (step * 2 <= blocks) step *= 2;
        double remaining = offset;
        for (; step > 0; step /= 2) {
            if (pos + step > blocks) continue;
            std::size_t rows = std::min((pos + step) * kBlock, count_) - pos * kBlock;
            double extent = double(rows) * estimate_ + tree_[pos + step];
            if (extent <= remaining) {
                pos += step;
                remaining -= extent;
            }
        }
        if (pos == blocks) return count_ - 1;
        // Then the row in it.
        std::size_t first = pos * kBlock, end = std::min(first + kBlock, count_);
        for (std::size_t i = first; i < end; ++i) {
            float h = height(i);
            if (remaining < h) return i;
            remaining -= h;
        }
        return end - 1;
    }

private:
    static constexpr std::size_t kBlock = 64;
    static constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

    static std::size_t blocksFor(std::size_t count) { return (count + kBlock - 1) / kBlock; }
    double difference(float h) const { return std::isnan(h) ? 0.0 : double(h) - estimate_; }
    // Sum of the differences from the estimate of the blocks [0, block).
    double differences(std::size_t block) const {
        double sum = 0;
        for (std::size_t k = block; k > 0; k -= k & (~k + 1)) sum += tree_[k];
        return sum;
    }

    float estimate_ = 20;
    std::size_t count_ = 0;
    // Per block, where its heights are kept, or none while all its rows
    // count at the estimate.
    std::vector<std::uint32_t> slotOf_;
    // Heights of the rows of a block; NaN for a row at the estimate.
    std::vector<std::array<float, kBlock>> slots_;
    // Fenwick tree over the blocks' differences from the estimate.
    std::vector<double> tree_;
};

}  // namespace ui

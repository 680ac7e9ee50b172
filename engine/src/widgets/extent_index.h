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
    std::size_t size() const { return _count; }
    float estimate() const { return _estimate; }

    // Forgets every measurement; all rows count at `estimate`.
    void reset(std::size_t count, float estimate) {
        _estimate = estimate;
        _count = count;
        _slotOf.assign(blocksFor(count), kNoSlot);
        _slots.clear();
        _tree.assign(_slotOf.size() + 1, 0.0);
    }

    // Adds or removes rows at the end; new rows count at the estimate.
    void resize(std::size_t count) {
        if (count < _count) {
            // Shrinking is rare (a list replaced by a shorter one): start over,
            // keeping the heights of the rows that remain.
            std::vector<std::pair<std::size_t, float>> kept;
            for (std::size_t b = 0; b < _slotOf.size(); ++b) {
                if (_slotOf[b] == kNoSlot) continue;
                for (std::size_t k = 0; k < kBlock && b * kBlock + k < count; ++k) {
                    float h = _slots[_slotOf[b]][k];
                    if (!std::isnan(h)) kept.emplace_back(b * kBlock + k, h);
                }
            }
            reset(count, _estimate);
            for (auto [i, h] : kept) set(i, h);
            return;
        }
        _count = count;
        while (_slotOf.size() < blocksFor(count)) {
            // Appending node n: its range of blocks (n - lowbit(n), n] holds
            // no differences yet besides those of the earlier blocks in it,
            // which the tree already has.
            std::size_t n = _slotOf.size() + 1;
            std::size_t low = n & (~n + 1);
            _slotOf.push_back(kNoSlot);
            _tree.push_back(differences(n - 1) - differences(n - low));
        }
    }

    float height(std::size_t i) const {
        std::uint32_t slot = _slotOf[i / kBlock];
        if (slot == kNoSlot) return _estimate;
        float h = _slots[slot][i % kBlock];
        return std::isnan(h) ? _estimate : h;
    }

    void set(std::size_t i, float h) {
        double delta = double(h) - height(i);
        std::size_t block = i / kBlock;
        if (_slotOf[block] == kNoSlot) {
            if (delta == 0) return;
            _slotOf[block] = std::uint32_t(_slots.size());
            _slots.emplace_back();
            _slots.back().fill(std::nanf(""));
        }
        _slots[_slotOf[block]][i % kBlock] = h;
        if (delta == 0) return;
        for (std::size_t k = block + 1; k < _tree.size(); k += k & (~k + 1)) _tree[k] += delta;
    }

    // Sum of the heights of rows [0, i).
    double prefix(std::size_t i) const {
        std::size_t block = i / kBlock;
        double sum = double(i) * _estimate + differences(block);
        std::uint32_t slot = block < _slotOf.size() ? _slotOf[block] : kNoSlot;
        if (slot != kNoSlot) {
            for (std::size_t k = 0; k < i % kBlock; ++k) sum += difference(_slots[slot][k]);
        }
        return sum;
    }
    double total() const { return prefix(_count); }

    // The row that covers `offset` (the last row when past the end): the
    // last row that starts at or before it.
    std::size_t rowAt(double offset) const {
        std::size_t blocks = _slotOf.size();
        if (_count == 0) return 0;
        // The last block that starts at or before the offset.
        std::size_t pos = 0;
        std::size_t step = 1;
        while (step * 2 <= blocks) step *= 2;
        double remaining = offset;
        for (; step > 0; step /= 2) {
            if (pos + step > blocks) continue;
            std::size_t rows = std::min((pos + step) * kBlock, _count) - pos * kBlock;
            double extent = double(rows) * _estimate + _tree[pos + step];
            if (extent <= remaining) {
                pos += step;
                remaining -= extent;
            }
        }
        if (pos == blocks) return _count - 1;
        // Then the row in it.
        std::size_t first = pos * kBlock, end = std::min(first + kBlock, _count);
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
    double difference(float h) const { return std::isnan(h) ? 0.0 : double(h) - _estimate; }
    // Sum of the differences from the estimate of the blocks [0, block).
    double differences(std::size_t block) const {
        double sum = 0;
        for (std::size_t k = block; k > 0; k -= k & (~k + 1)) sum += _tree[k];
        return sum;
    }

    float _estimate = 20;
    std::size_t _count = 0;
    // Per block, where its heights are kept, or none while all its rows
    // count at the estimate.
    std::vector<std::uint32_t> _slotOf;
    // Heights of the rows of a block; NaN for a row at the estimate.
    std::vector<std::array<float, kBlock>> _slots;
    // Fenwick tree over the blocks' differences from the estimate.
    std::vector<double> _tree;
};

}  // namespace ui

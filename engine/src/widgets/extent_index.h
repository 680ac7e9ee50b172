#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace ui {

// Heights of the rows of a lazy list and their running sums, so that "where
// does row i start" and "which row is at offset y" cost O(log n) for any
// number of rows (a Fenwick tree). Rows that have not been measured count at
// an estimated height.
class ExtentIndex {
public:
    std::size_t size() const { return heights_.size(); }
    float estimate() const { return estimate_; }

    // Forgets every measurement; all rows count at `estimate`.
    void reset(std::size_t count, float estimate) {
        estimate_ = estimate;
        heights_.assign(count, std::nanf(""));
        tree_.assign(count + 1, 0.0);
        for (std::size_t i = 1; i <= count; ++i) {
            tree_[i] += estimate;
            std::size_t parent = i + (i & (~i + 1));
            if (parent <= count) tree_[parent] += tree_[i];
        }
    }

    // Adds or removes rows at the end; new rows count at the estimate.
    void resize(std::size_t count) {
        if (count < heights_.size()) {
            // Shrinking is rare (a list replaced by a shorter one): start over,
            // keeping the measurements of the rows that remain.
            std::vector<float> kept(heights_.begin(), heights_.begin() + static_cast<std::ptrdiff_t>(count));
            reset(count, estimate_);
            for (std::size_t i = 0; i < count; ++i) {
                if (!std::isnan(kept[i])) set(i, kept[i]);
            }
            return;
        }
        while (heights_.size() < count) {
            // Appending node n: its range (n - lowbit(n), n] is the sum of the
            // earlier part of that range, which the tree already holds.
            std::size_t n = heights_.size() + 1;
            std::size_t low = n & (~n + 1);
            double sum = estimate_ + prefix(n - 1) - prefix(n - low);
            heights_.push_back(std::nanf(""));
            tree_.push_back(sum);
        }
    }

    bool measured(std::size_t i) const { return !std::isnan(heights_[i]); }
    float height(std::size_t i) const { return measured(i) ? heights_[i] : estimate_; }

    void set(std::size_t i, float h) {
        double delta = double(h) - height(i);
        heights_[i] = h;
        if (delta == 0) return;
        for (std::size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += delta;
    }

    // Sum of the heights of rows [0, i).
    double prefix(std::size_t i) const {
        double sum = 0;
        for (std::size_t k = i; k > 0; k -= k & (~k + 1)) sum += tree_[k];
        return sum;
    }
    double total() const { return prefix(heights_.size()); }

    // The row that covers `offset` (the last row when past the end).
    std::size_t rowAt(double offset) const {
        std::size_t n = heights_.size();
        if (n == 0) return 0;
        std::size_t pos = 0;
        std::size_t step = 1;
        while (step * 2 <= n) step *= 2;
        double remaining = offset;
        for (; step > 0; step /= 2) {
            if (pos + step <= n && tree_[pos + step] <= remaining) {
                pos += step;
                remaining -= tree_[pos];
            }
        }
        return pos < n ? pos : n - 1;
    }

private:
    float estimate_ = 20;
    std::vector<float> heights_;
    std::vector<double> tree_;
};

}  // namespace ui

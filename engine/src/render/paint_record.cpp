#include "render/paint_record.h"

#include <algorithm>
#include <tuple>

namespace ui::render {
namespace {

// Rectangles closer than this many pixels are painted as one: one pass over
// the tree costs more than the few pixels between them.
constexpr int kNearby = 16;
// At most this many separate areas a frame; each is one pass over the tree.
constexpr std::size_t kMaxAreas = 4;
// When the changed areas cover most of the surface, one pass over all of it
// is cheaper than several over parts.
constexpr double kWholeShare = 0.6;

PixelRect grown(PixelRect r, int d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// An operation of one record, identified by its key and bounds and by how
// many equal ones came before it.
struct Entry {
    std::uint64_t key;
    PixelRect bounds;
    std::size_t occurrence;
    std::size_t index;
};

bool lessOp(const Entry& a, const Entry& b) {
    auto tie = [](const Entry& e) {
        return std::tuple(e.key, e.bounds.left, e.bounds.top, e.bounds.right, e.bounds.bottom, e.occurrence);
    };
    return tie(a) < tie(b);
}

std::vector<Entry> entries(const PaintRecord& record) {
    std::vector<Entry> out;
    out.reserve(record.ops.size());
    for (std::size_t i = 0; i < record.ops.size(); ++i) out.push_back({record.ops[i].key, record.ops[i].bounds, 0, i});
    std::stable_sort(out.begin(), out.end(), lessOp);
    for (std::size_t i = 1; i < out.size(); ++i) {
        const Entry& p = out[i - 1];
        if (p.key == out[i].key && p.bounds == out[i].bounds) out[i].occurrence = p.occurrence + 1;
    }
    return out;
}

}  // namespace

std::vector<PixelRect> changedAreas(const PaintRecord& before, const PaintRecord& after, PixelRect surface) {
    std::vector<Entry> a = entries(before), b = entries(after);
    std::vector<PixelRect> changed;
    // For each operation of the new frame, where it stood in the old one
    // (or none).
    constexpr std::size_t kNone = std::size_t(-1);
    std::vector<std::size_t> oldIndex(after.ops.size(), kNone);
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && lessOp(a[i], b[j]))) {
            changed.push_back(a[i++].bounds);
        } else if (i == a.size() || lessOp(b[j], a[i])) {
            changed.push_back(b[j++].bounds);
        } else {
            oldIndex[b[j].index] = a[i].index;
            ++i;
            ++j;
        }
    }
    // Operations found in both frames but drawn in another order against
    // each other: where they overlap, the pixels differ.
    std::size_t latest = 0;
    bool any = false;
    for (std::size_t k = 0; k < after.ops.size(); ++k) {
        if (oldIndex[k] == kNone) continue;
        if (any && oldIndex[k] < latest) changed.push_back(after.ops[k].bounds);
        latest = any ? std::max(latest, oldIndex[k]) : oldIndex[k];
        any = true;
    }
    for (PixelRect& r : changed) r = r.intersected(surface);
    std::erase_if(changed, [](PixelRect r) { return r.isEmpty(); });
    std::vector<PixelRect> merged = mergeAreas(std::move(changed), kMaxAreas);
    long long total = 0;
    for (PixelRect r : merged) total += r.area();
    if (total >= kWholeShare * double(surface.area())) return {surface};
    return merged;
}

std::vector<PixelRect> mergeAreas(std::vector<PixelRect> areas, std::size_t maxCount) {
    std::vector<PixelRect> merged;
    for (PixelRect r : areas) {
        // Swallow every merged rectangle near this one, again after each
        // growth, so the result holds no two nearby rectangles.
        bool grew = true;
        while (grew) {
            grew = false;
            for (std::size_t k = 0; k < merged.size(); ++k) {
                if (grown(merged[k], kNearby).intersects(r)) {
                    r = r.united(merged[k]);
                    merged.erase(merged.begin() + std::ptrdiff_t(k));
                    grew = true;
                    break;
                }
            }
        }
        merged.push_back(r);
    }
    while (merged.size() > maxCount) {
        PixelRect last = merged.back();
        merged.pop_back();
        merged.back() = merged.back().united(last);
    }
    return merged;
}

}  // namespace ui::render

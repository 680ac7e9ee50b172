#include "render/paint_record.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace ui::render {
namespace {

// Two areas are painted as one when their common bounds add no more than a
// band this many pixels wide around them: a pass over the tree costs more
// than so few pixels, but far less than drawing many more.
constexpr int kNearby = 16;
// At most this many separate areas a frame; each is one pass over the tree.
constexpr std::size_t kMaxAreas = 6;
// When the changed areas cover most of the surface, one pass over all of it
// is cheaper than several over parts.
constexpr double kWholeShare = 0.6;

// The pixels that painting two areas as their common bounds adds.
long long waste(PixelRect a, PixelRect b) {
    PixelRect u = a.united(b);
    return u.area() - a.area() - b.area() + a.intersected(b).area();
}

bool worthMerging(PixelRect a, PixelRect b) {
    PixelRect u = a.united(b);
    return waste(a, b) <= (long long)kNearby * (u.width() + u.height());
}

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

// How a record's operations are compared with the other frame's: each
// scrolling area either moves by `dy` (its operations then compare by key
// and by bounds after the move) or stays (its scroll offset joins the key).
struct Comparison {
    static constexpr int kStays = std::numeric_limits<int>::min();
    std::vector<int> dy;  // per scrolling area

    std::uint64_t key(const PaintRecord& record, const PaintRecord::Op& op) const {
        if (op.scroll < 0 || dy[std::size_t(op.scroll)] != kStays) return op.key;
        return Hasher(op.key).add(record.scrolls[std::size_t(op.scroll)].offset).value();
    }
    PixelRect bounds(const PaintRecord::Op& op) const {
        if (op.scroll < 0 || dy[std::size_t(op.scroll)] == kStays) return op.bounds;
        return op.contentBounds.translated(0, dy[std::size_t(op.scroll)]);
    }
};

std::vector<Entry> entries(const PaintRecord& record, const Comparison& how) {
    std::vector<Entry> out;
    out.reserve(record.ops.size());
    for (std::size_t i = 0; i < record.ops.size(); ++i) {
        const PaintRecord::Op& op = record.ops[i];
        out.push_back({how.key(record, op), how.bounds(op), 0, i});
    }
    std::stable_sort(out.begin(), out.end(), lessOp);
    for (std::size_t i = 1; i < out.size(); ++i) {
        const Entry& p = out[i - 1];
        if (p.key == out[i].key && p.bounds == out[i].bounds) out[i].occurrence = p.occurrence + 1;
    }
    return out;
}

std::size_t countKey(const PaintRecord& record, std::uint64_t key) {
    return std::size_t(std::ranges::count_if(record.scrolls, [&](const auto& s) { return s.key == key; }));
}

}  // namespace

FrameChanges frameChanges(const PaintRecord& before, const PaintRecord& after, PixelRect surface, bool movePixels) {
    FrameChanges out;
    std::vector<PixelRect> changed;
    Comparison old{std::vector<int>(before.scrolls.size(), Comparison::kStays)};
    Comparison now{std::vector<int>(after.scrolls.size(), Comparison::kStays)};
    // Scrolling areas found once in each frame, both movable, that scrolled
    // by less than their height: their pixels move, and only what the move
    // cannot give is repainted. Each area's pixels are read before any
    // moves, so two moved areas must not overlap.
    struct Pair {
        std::size_t before, after;
        int dy;
    };
    std::vector<Pair> pairs;
    for (std::size_t j = 0; movePixels && j < after.scrolls.size(); ++j) {
        const PaintRecord::Scroll& a = after.scrolls[j];
        if (!a.movable || countKey(after, a.key) != 1 || countKey(before, a.key) != 1) continue;
        auto found = std::ranges::find_if(before.scrolls, [&](const auto& s) { return s.key == a.key; });
        std::size_t i = std::size_t(found - before.scrolls.begin());
        int dy = found->offset - a.offset;
        if (!found->movable || found->viewport != a.viewport || std::abs(dy) >= a.viewport.height()) continue;
        if (std::ranges::any_of(pairs, [&](const Pair& p) {
                return after.scrolls[p.after].viewport.intersects(a.viewport);
            })) {
            continue;
        }
        pairs.push_back({i, j, dy});
        old.dy[i] = dy;
        now.dy[j] = 0;
    }

    std::vector<Entry> a = entries(before, old), b = entries(after, now);
    // Bounds an operation marks; inside a moved area, only its viewport can
    // show it.
    auto mark = [&](const PaintRecord& record, const Comparison& how, std::size_t index) {
        const PaintRecord::Op& op = record.ops[index];
        PixelRect r = how.bounds(op);
        if (op.scroll >= 0 && how.dy[std::size_t(op.scroll)] != Comparison::kStays) {
            r = r.intersected(record.scrolls[std::size_t(op.scroll)].viewport);
        }
        changed.push_back(r);
    };
    // For each operation of the new frame, where it stood in the old one
    // (or none).
    constexpr std::size_t kNone = std::size_t(-1);
    std::vector<std::size_t> oldIndex(after.ops.size(), kNone);
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && lessOp(a[i], b[j]))) {
            mark(before, old, a[i++].index);
        } else if (i == a.size() || lessOp(b[j], a[i])) {
            mark(after, now, b[j++].index);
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
        if (any && oldIndex[k] < latest) mark(after, now, k);
        latest = any ? std::max(latest, oldIndex[k]) : oldIndex[k];
        any = true;
    }
    for (const Pair& p : pairs) {
        const PaintRecord::Scroll& area = after.scrolls[p.after];
        PixelRect view = area.viewport;
        if (p.dy == 0) continue;
        PixelMove move{view.intersected(view.translated(0, p.dy)), p.dy};
        out.moves.push_back(move);
        // The rows the move leaves uncovered.
        if (p.dy > 0) changed.push_back({view.left, view.top, view.right, move.to.top});
        else changed.push_back({view.left, move.to.bottom, view.right, view.bottom});
        // What is drawn over the area after it (a scrollbar, an outline)
        // must not move with it: repaint it where it was moved to and where
        // it is now.
        auto over = [&](const PaintRecord& record, const PaintRecord::Scroll& s, int dy) {
            for (std::size_t k = s.end; k < record.ops.size(); ++k) {
                const PaintRecord::Op& op = record.ops[k];
                if (op.scroll >= 0 && &record.scrolls[std::size_t(op.scroll)] == &s) continue;
                if (!op.bounds.intersects(view) || op.untouched.contains(view)) continue;
                changed.push_back(op.bounds.intersected(view).translated(0, dy).intersected(view));
            }
        };
        over(before, before.scrolls[p.before], p.dy);
        over(after, area, 0);
    }
    for (PixelRect& r : changed) r = r.intersected(surface);
    std::erase_if(changed, [](PixelRect r) { return r.isEmpty(); });
    std::vector<PixelRect> merged = mergeAreas(std::move(changed), kMaxAreas);
    long long total = 0;
    for (PixelRect r : merged) total += r.area();
    if (total >= kWholeShare * double(surface.area())) return {{}, {surface}};
    out.areas = std::move(merged);
    return out;
}

std::vector<PixelRect> mergeAreas(std::vector<PixelRect> areas, std::size_t maxCount) {
    std::vector<PixelRect> merged;
    for (PixelRect r : areas) {
        // Swallow every merged rectangle worth merging with this one, again
        // after each growth.
        bool grew = true;
        while (grew) {
            grew = false;
            for (std::size_t k = 0; k < merged.size(); ++k) {
                if (worthMerging(merged[k], r)) {
                    r = r.united(merged[k]);
                    merged.erase(merged.begin() + std::ptrdiff_t(k));
                    grew = true;
                    break;
                }
            }
        }
        merged.push_back(r);
    }
    while (merged.size() > std::max<std::size_t>(1, maxCount)) {
        // Merge the two whose common bounds add the fewest pixels.
        std::size_t bestA = 0, bestB = 1;
        long long best = waste(merged[0], merged[1]);
        for (std::size_t a = 0; a < merged.size(); ++a) {
            for (std::size_t b = a + 1; b < merged.size(); ++b) {
                long long w = waste(merged[a], merged[b]);
                if (w < best) {
                    best = w;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        merged[bestA] = merged[bestA].united(merged[bestB]);
        merged.erase(merged.begin() + std::ptrdiff_t(bestB));
    }
    return merged;
}

}  // namespace ui::render

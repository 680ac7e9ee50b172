#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/export.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"
#include "ui/render/icons.h"
#include "ui/render/image.h"

struct ID2D1RenderTarget;

namespace ui {

class TextLayout;
struct PaintRecord;

// Drawing on a surface during one frame, in logical pixels. Got from a
// surface's beginFrame and valid until its endFrame.
//
// Axis-aligned edges of rectangles, rules and strokes are snapped to whole
// physical pixels, so a 1-pixel rule is one solid pixel at 96 DPI and two at
// 144 DPI instead of a blurred pair. Strokes lie inside the rectangle they
// outline (like a border), never half outside.
//
// Clips and opacity layers nest; every push must be matched by its pop before
// the frame ends (or use the Scoped* helpers); a frame that ends with pushes
// left open has them popped. The transform is a translation only, kept by
// save/translate/restore.
//
// Rounded clips and opacity are composited from an off-screen layer of the
// bounds they cover (Direct2D's own layers do nothing under Wine), so give
// pushOpacity the bounds of what it fades when they are known.
class UI_API Canvas {
public:
    // `target` must be between BeginDraw and EndDraw; `targetId` identifies
    // the target for device caches (a rebuilt target gets a new id). The
    // canvas must be destroyed before EndDraw: that pops what is still open.
    Canvas(ID2D1RenderTarget* target, float dpi, std::uint64_t targetId);
    // A canvas that draws nothing and notes every operation in `record`
    // instead, for a surface of `logicalSize` at `dpi`.
    Canvas(PaintRecord& record, Size logicalSize, float dpi);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    float dpi() const { return _dpi; }
    float scale() const { return _dpi / 96.0f; }

    // Fills the whole target (ignores the translation) or, between
    // pushPaintArea and popPaintArea, that area.
    void clear(Color color);

    // Until popPaintArea, only the pixels of `area` (physical pixels of the
    // surface) change, and drawing that falls wholly outside it is skipped.
    // Call with nothing else pushed.
    void pushPaintArea(PixelRect area);
    void popPaintArea();

    void fillRect(Rect rect, Color color);
    void fillRoundRect(Rect rect, float radius, Color color);
    void strokeRect(Rect rect, Color color, float width = 1) { strokeRoundRect(rect, 0, color, width); }
    void strokeRoundRect(Rect rect, float radius, Color color, float width = 1);
    // A horizontal linear gradient from `left` at the left edge to `right` at
    // the right edge, optionally with rounded corners.
    void fillRectGradient(Rect rect, Color left, Color right, float radius = 0);
    // A straight line; horizontal and vertical ones are drawn as snapped
    // rectangles `width` thick, centred on the line.
    void drawLine(Point from, Point to, Color color, float width = 1);
    void fillCircle(Point center, float radius, Color color);

    void pushClipRect(Rect rect);
    void pushClipRoundRect(Rect rect, float radius);
    void popClip();
    // Everything drawn until popOpacity is composited at `opacity` (0..1).
    // Only what falls inside `bounds` (default: the whole target) is kept.
    void pushOpacity(float opacity, std::optional<Rect> bounds = std::nullopt);
    void popOpacity();

    // Until popScroll, draws the content of a scrolling area: clips to
    // `viewport` (current coordinates), fills it with `background`, and
    // notes that what follows is drawn `scrolled` logical pixels up from
    // where it lies in the content. With an opaque background and `scrolled`
    // a whole number of physical pixels, a later frame that shows the same
    // content scrolled moves these pixels instead of drawing them again.
    void pushScroll(Rect viewport, double scrolled, Color background);
    void popScroll();

    void save();
    void restore();
    void translate(float dx, float dy);
    Point translation() const { return _offset; }

    // Draws `image` into `dest` as `fit` says, filtered with `quality`, at
    // `opacity`. Cover crops to `dest`; nothing is drawn outside it.
    void drawImage(const Image& image, Rect dest, ImageFit fit = ImageFit::cover,
                   InterpolationQuality quality = InterpolationQuality::medium, float opacity = 1);
    // Draws `layout` with its top-left corner at `origin`, in the runs'
    // colours or all in `colorOverride`.
    void drawTextLayout(const TextLayout& layout, Point origin, std::optional<Color> colorOverride = std::nullopt);
    // Draws the icon scaled to fit `box` (square icons; centred in a
    // non-square box) in `color`.
    void drawIcon(IconKind kind, Rect box, Color color);

    // For the rare drawing the Canvas does not offer. Its transform includes
    // the translation.
    ID2D1RenderTarget* nativeTarget() const { return _target; }
    std::uint64_t targetId() const { return _targetId; }

    struct Impl;

private:
    ID2D1RenderTarget* _target;  // the surface's target, or the innermost layer's
    float _dpi;
    std::uint64_t _targetId;
    Point _offset{};
    std::vector<Point> _saved;
    std::unique_ptr<Impl> _impl;

    void applyTransform();
    void pushLayer(Rect bounds, float opacity, float radius);
    void popLayer();
    // The surface pixels that `rect` (current coordinates) can touch.
    PixelRect deviceBounds(Rect rect) const;
    // The surface pixels inside `snapped`, a rectangle on whole pixels.
    PixelRect pixelsOf(Rect snapped) const;
    // Where the paint record's keys see a point or rectangle (current
    // coordinates): inside a scrolling area, where it lies in its content.
    // In 1/64 physical pixels: offsets added up in another order (rows
    // placed for another scroll position) round differently, and must not
    // tell the same place apart.
    using KeyPoint = std::array<std::int64_t, 2>;
    using KeyRect = std::array<std::int64_t, 4>;
    KeyPoint keyPoint(Point p) const;
    KeyRect keyRect(Rect rect) const;
    // Whether an operation that touches `bounds` and draws what `key` says
    // must be drawn now: never on a recording canvas, which notes it instead
    // (with `untouched`, the surface pixels inside the bounds it leaves
    // alone), and not when it misses the paint area or lies in a clip that
    // does.
    bool mustDraw(Rect bounds, std::uint64_t key, PixelRect untouched = {});
    // Whether a clip or layer over `bounds` must be pushed on the target;
    // if not, it is pushed as one that skips everything until its pop (or,
    // recording, noted). `drawable`: the surface pixels inside it that show
    // what is drawn as it is drawn (not clipped away, not faded).
    bool mustPush(Rect bounds, std::uint64_t key, PixelRect drawable);
    // The recording canvas's side of the above, of popClip and of
    // pushScroll (which returns the scrolling area's index in the record).
    void recordOperation(Rect bounds, std::uint64_t key, PixelRect untouched);
    void recordPush(Rect bounds, std::uint64_t key, PixelRect drawable);
    void popRecorded();
    int recordScroll(Rect viewport, double scrolled, Color background, PixelRect drawable);
};

// Pops what it pushed when it goes out of scope.
class ScopedClip {
public:
    ScopedClip(Canvas& canvas, Rect rect, float radius = 0) : _canvas(canvas) {
        radius > 0 ? canvas.pushClipRoundRect(rect, radius) : canvas.pushClipRect(rect);
    }
    ~ScopedClip() { _canvas.popClip(); }
    ScopedClip(const ScopedClip&) = delete;
    ScopedClip& operator=(const ScopedClip&) = delete;

private:
    Canvas& _canvas;
};

class ScopedOpacity {
public:
    ScopedOpacity(Canvas& canvas, float opacity, std::optional<Rect> bounds = std::nullopt) : _canvas(canvas) {
        canvas.pushOpacity(opacity, bounds);
    }
    ~ScopedOpacity() { _canvas.popOpacity(); }
    ScopedOpacity(const ScopedOpacity&) = delete;
    ScopedOpacity& operator=(const ScopedOpacity&) = delete;

private:
    Canvas& _canvas;
};

class ScopedTranslate {
public:
    ScopedTranslate(Canvas& canvas, float dx, float dy) : _canvas(canvas) {
        canvas.save();
        canvas.translate(dx, dy);
    }
    ~ScopedTranslate() { _canvas.restore(); }
    ScopedTranslate(const ScopedTranslate&) = delete;
    ScopedTranslate& operator=(const ScopedTranslate&) = delete;

private:
    Canvas& _canvas;
};

}  // namespace ui

/*
 * Turns drawing calls in logical units into Direct2D calls, leaving out what misses the area being
 * repainted. Each operation passes its bounds and a key to mustDraw or mustPush, which records it,
 * drops it or lets it through. Clips and layers share one stack, so pushes and pops must nest. A
 * layer redirects _target, _offset and the pixel origin to an off-screen target until it is
 * popped, while surfaceTarget keeps the original. One solid brush is reused for plain colours and
 * has to be dropped whenever the target changes.
 */
#include "ui/render/canvas.h"

#include <d2d1.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/canvas_impl.h"
#include "render/icon_paths.h"
#include "render/image_impl.h"
#include "render/layer_pool.h"
#include "render/paint_record.h"
#include "render/render_system.h"
#include "render/text_layout_impl.h"
#include "ui/render/text.h"

// The drawing side of Canvas: each operation snaps its geometry, keys it,
// asks mustDraw and draws with Direct2D. The recording side, which notes
// the operations of a frame instead, is in canvas_recording.cpp.

namespace ui {
namespace {

using render::ComPtr;
using render::Hasher;
using render::snapRect;

D2D1_COLOR_F toD2D(Color c) { return {c.r() / 255.0f, c.g() / 255.0f, c.b() / 255.0f, c.a() / 255.0f}; }
D2D1_RECT_F toD2D(Rect r) { return {r.x, r.y, r.right(), r.bottom()}; }

// Operation codes for the paint record's keys.
enum class Op : std::uint8_t {
    clear, fillRect, fillRoundRect, strokeRoundRect, gradient, line, circle, clip, layer, image, text, icon
};

// The operation goes into the key first, so that different operations with equal geometry and
// colour do not share a key.
Hasher keyOf(Op op) {
    Hasher h;
    h.add(op);
    return h;
}

// Bounds of the whole surface for operations that cover it all.
constexpr Rect kEverywhere{-1e7f, -1e7f, 2e7f, 2e7f};

}  // namespace

// Returns the shared brush, recoloured. The pointer must be used before the next call, which
// changes the colour of the same brush, and `target` must be the one the brush was made on.
ID2D1SolidColorBrush* Canvas::Impl::paint(ID2D1RenderTarget* target, Color color) {
    if (!brush) target->CreateSolidColorBrush(toD2D(color), brush.GetAddressOf());
    else brush->SetColor(toD2D(color));
    return brush.Get();
}

Canvas::Canvas(ID2D1RenderTarget* target, float dpi, std::uint64_t targetId)
    : _target(target), _dpi(dpi), _targetId(targetId), _impl(std::make_unique<Impl>()) {
    _impl->surfaceTarget = target;
    if (_target) applyTransform();
}

// Open clips and layers are undone before the paint area beneath them. popPaintArea does nothing
// when no area is set, so the stack needs its own loop here.
Canvas::~Canvas() {
    while (!_impl->stack.empty()) popClip();
    popPaintArea();
}

// Must follow every change of _offset or _target, since Direct2D keeps the transform on the target
// itself.
void Canvas::applyTransform() {
    if (_target) _target->SetTransform(D2D1::Matrix3x2F::Translation(_offset.x, _offset.y));
}

// Gives surface pixels even inside a layer: `origin` adds back the layer's position, so the result
// can be compared with the paint area at any depth.
PixelRect Canvas::deviceBounds(Rect rect) const {
    float s = scale();
    // One pixel more on each side for anti-aliased edges; far-off values
    // are clamped before they are made whole.
    auto px = [](float v) { return std::clamp(v, -1e8f, 1e8f); };
    return {int(std::floor(px((rect.x + _offset.x) * s + _impl->origin.x))) - 1,
            int(std::floor(px((rect.y + _offset.y) * s + _impl->origin.y))) - 1,
            int(std::ceil(px((rect.right() + _offset.x) * s + _impl->origin.x))) + 1,
            int(std::ceil(px((rect.bottom() + _offset.y) * s + _impl->origin.y))) + 1};
}

// Rounds to the nearest pixel instead of widening, so it expects a rectangle already snapped to
// pixels; the rounding then only removes float noise.
PixelRect Canvas::pixelsOf(Rect snapped) const {
    float s = scale();
    auto px = [](float v) { return int(std::lround(std::clamp(v, -1e8f, 1e8f))); };
    return {px((snapped.x + _offset.x) * s + _impl->origin.x), px((snapped.y + _offset.y) * s + _impl->origin.y),
            px((snapped.right() + _offset.x) * s + _impl->origin.x),
            px((snapped.bottom() + _offset.y) * s + _impl->origin.y)};
}

// True means the caller must draw now. While recording, the operation is only noted and the answer
// is false; the key and `untouched` play no part in direct drawing.
bool Canvas::mustDraw(Rect bounds, std::uint64_t key, PixelRect untouched) {
    if (_impl->record) {
        recordOperation(bounds, key, untouched);
        return false;
    }
    if (!_target || _impl->skipping > 0) return false;
    return !_impl->area || deviceBounds(bounds).intersects(*_impl->area);
}

// True means the caller must push a clip or layer and its stack entry. When the bounds miss the
// paint area, a skip entry is pushed here instead, so the caller's later pop still finds its
// match.
bool Canvas::mustPush(Rect bounds, std::uint64_t key, PixelRect drawable) {
    if (_impl->record) {
        recordPush(bounds, key, drawable);
        return false;
    }
    if (!_target) return false;  // a surface that could not start
    if (_impl->skipping > 0 || (_impl->area && !deviceBounds(bounds).intersects(*_impl->area))) {
        _impl->stack.push_back({.kind = Impl::Entry::Kind::skip});
        // Counts open skip entries. While it is above 0, mustDraw refuses everything and nested
        // pushes become skips too, without testing their bounds.
        ++_impl->skipping;
        return false;
    }
    return true;
}

void Canvas::pushPaintArea(PixelRect area) {
    // Paint areas do not nest: a second one is ignored until the first is popped.
    if (!_target || _impl->area) return;
    _impl->area = area;
    // The area is in pixels but Direct2D takes units of 1/96 inch: at 144 dpi, pixel 150 becomes
    // 100. The transform is reset first because it would otherwise move the clip.
    float k = 96.0f / _dpi;
    _target->SetTransform(D2D1::Matrix3x2F::Identity());
    _target->PushAxisAlignedClip({area.left * k, area.top * k, area.right * k, area.bottom * k},
                                 D2D1_ANTIALIAS_MODE_ALIASED);
    applyTransform();
}

void Canvas::popPaintArea() {
    // The area's clip was pushed beneath the stack's entries, so they must be popped first; that
    // also brings _target back from any layer to the surface.
    if (!_target || !_impl->area) return;
    while (!_impl->stack.empty()) popClip();
    _impl->surfaceTarget->PopAxisAlignedClip();
    _impl->area.reset();
}

void Canvas::clear(Color color) {
    // deviceBounds adds the offset, so it is taken off here, and the bounds stay the same wherever
    // the canvas has been translated.
    if (!mustDraw(kEverywhere.translated(-_offset.x, -_offset.y), keyOf(Op::clear).add(color).value())) return;
    _target->SetTransform(D2D1::Matrix3x2F::Identity());
    // Direct2D limits Clear to the pushed axis-aligned clips, so a partial repaint clears only its
    // own area.
    _target->Clear(toD2D(color));
    applyTransform();
}

void Canvas::fillRect(Rect rect, Color color) {
    if (rect.isEmpty() || color.a() == 0) return;
    Rect snapped = snapRect(rect, _offset, scale());
    if (!mustDraw(snapped, keyOf(Op::fillRect).add(keyRect(snapped)).add(color).value())) return;
    _target->FillRectangle(toD2D(snapped), _impl->paint(_target, color));
}

void Canvas::fillRoundRect(Rect rect, float radius, Color color) {
    if (rect.isEmpty() || color.a() == 0) return;
    // Square corners take the fillRect path, so both calls give the same key for the same result.
    if (radius <= 0) return fillRect(rect, color);
    Rect snapped = snapRect(rect, _offset, scale());
    Hasher key = keyOf(Op::fillRoundRect).add(keyRect(snapped)).add(radius).add(color);
    if (!mustDraw(snapped, key.value())) return;
    D2D1_ROUNDED_RECT rr{toD2D(snapped), radius, radius};
    _target->FillRoundedRectangle(rr, _impl->paint(_target, color));
}

void Canvas::strokeRoundRect(Rect rect, float radius, Color color, float width) {
    if (rect.isEmpty() || color.a() == 0 || width <= 0) return;
    float s = scale();
    Rect outer = snapRect(rect, _offset, s);
    Hasher key = keyOf(Op::strokeRoundRect).add(keyRect(outer)).add(radius).add(color).add(width);
    // A whole number of physical pixels, centred half of it inside the outer
    // edge: the stroke covers whole pixels and stays inside `rect`.
    float strokePx = std::max(1.0f, std::round(width * s));
    // Inside, it leaves alone what lies off its inner edge, whose corners
    // curve in by a part of their radius; a pixel more for anti-aliasing.
    float innerRadius = std::max(0.0f, radius * s - strokePx);
    // How far in from the outer edge pixels are surely untouched. At scale 1 with radius 8 and
    // width 1, the inner radius is 7 and its corners reach in about 2.05, so 3.05 rounds up to 4
    // and the extra pixel makes 5. The 0.001 keeps float noise from pushing a whole number up by
    // one.
    int clearance = int(std::ceil(strokePx + innerRadius * (1 - std::numbers::sqrt2_v<float> / 2) - 0.001f)) + 1;
    PixelRect outerPx = pixelsOf(outer);
    PixelRect inside{outerPx.left + clearance, outerPx.top + clearance, outerPx.right - clearance,
                     outerPx.bottom - clearance};
    if (!mustDraw(outer, key.value(), inside.isEmpty() ? PixelRect{} : inside)) return;
    // Direct2D centres a stroke on its outline, so the outline moves in by half the stroke. A
    // width of 1 at scale 1.5 becomes 2 pixels, which gives an inset of 1 pixel, or about 0.67
    // units.
    float inset = strokePx / 2 / s;
    Rect centre{outer.x + inset, outer.y + inset, outer.width - 2 * inset, outer.height - 2 * inset};
    float r = std::max(0.0f, radius - inset);
    auto* brush = _impl->paint(_target, color);
    if (r > 0) _target->DrawRoundedRectangle({toD2D(centre), r, r}, brush, strokePx / s);
    else _target->DrawRectangle(toD2D(centre), brush, strokePx / s);
}

void Canvas::fillRectGradient(Rect rect, Color left, Color right, float radius) {
    if (rect.isEmpty()) return;
    Rect r = snapRect(rect, _offset, scale());
    Hasher key = keyOf(Op::gradient).add(keyRect(r)).add(left).add(right).add(radius);
    if (!mustDraw(r, key.value())) return;
    // The colours run from the left edge to the right edge and do not vary vertically.
    D2D1_GRADIENT_STOP stops[2] = {{0.0f, toD2D(left)}, {1.0f, toD2D(right)}};
    ComPtr<ID2D1GradientStopCollection> collection;
    ComPtr<ID2D1LinearGradientBrush> brush;
    if (FAILED(_target->CreateGradientStopCollection(stops, 2, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP,
                                                     collection.GetAddressOf())) ||
        FAILED(_target->CreateLinearGradientBrush({{r.x, r.y}, {r.right(), r.y}}, collection.Get(),
                                                  brush.GetAddressOf()))) {
        // If either the stops or the brush cannot be created, the gradient is left out rather than
        // replaced by a plain fill.
        return;
    }
    if (radius > 0) _target->FillRoundedRectangle({toD2D(r), radius, radius}, brush.Get());
    else _target->FillRectangle(toD2D(r), brush.Get());
}

void Canvas::drawLine(Point from, Point to, Color color, float width) {
    if (color.a() == 0 || width <= 0) return;
    // Level and upright lines become filled rectangles, so they are snapped to pixels like other
    // fills. From (10, 5) to (2, 5) with width 2 gives x 2, y 4, 8 wide and 2 high.
    if (from.y == to.y) {
        return fillRect({std::min(from.x, to.x), from.y - width / 2, std::abs(to.x - from.x), width}, color);
    }
    if (from.x == to.x) {
        return fillRect({from.x - width / 2, std::min(from.y, to.y), width, std::abs(to.y - from.y)}, color);
    }
    // Grown by the full width, more than the half that the stroke reaches to each side, so slanted
    // ends fall inside the bounds too.
    Rect box = Rect::fromLTRB(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                              std::max(from.y, to.y)).inflated(width);
    Hasher key = keyOf(Op::line).add(keyPoint(from)).add(keyPoint(to)).add(color).add(width);
    if (!mustDraw(box, key.value())) return;
    _target->DrawLine({from.x, from.y}, {to.x, to.y}, _impl->paint(_target, color), width);
}

void Canvas::fillCircle(Point center, float radius, Color color) {
    if (radius <= 0 || color.a() == 0) return;
    Rect box{center.x - radius, center.y - radius, 2 * radius, 2 * radius};
    if (!mustDraw(box, keyOf(Op::circle).add(keyPoint(center)).add(radius).add(color).value())) return;
    _target->FillEllipse({{center.x, center.y}, radius, radius}, _impl->paint(_target, color));
}

void Canvas::pushClipRect(Rect rect) {
    Rect snapped = snapRect(rect, _offset, scale());
    if (!mustPush(snapped, keyOf(Op::clip).add(keyRect(snapped)).value(), pixelsOf(snapped))) return;
    // Snapped edges need no smoothing, so the clip can be aliased; only rounded corners and
    // opacity need a layer.
    _target->PushAxisAlignedClip(toD2D(snapped), D2D1_ANTIALIAS_MODE_ALIASED);
    // Tells popClip to make the matching PopAxisAlignedClip call; without the entry the target's
    // clips would go out of balance.
    _impl->stack.push_back({.kind = Impl::Entry::Kind::clipRect});
}

void Canvas::pushClipRoundRect(Rect rect, float radius) {
    if (radius <= 0) return pushClipRect(rect);
    pushLayer(rect, 1, radius);
}

void Canvas::pushOpacity(float opacity, std::optional<Rect> bounds) {
    // Without bounds the layer covers the whole current target. The offset is subtracted because
    // pushLayer takes local coordinates and adds it again.
    if (!bounds) {
        Size size = _impl->recordSize;
        if (_target) size = {_target->GetSize().width, _target->GetSize().height};
        bounds = Rect{-_offset.x, -_offset.y, size.width, size.height};
    }
    pushLayer(*bounds, std::clamp(opacity, 0.0f, 1.0f), 0);
}

void Canvas::popClip() {
    // An extra pop is harmless, and pops on a canvas without a target find nothing, since mustPush
    // adds no entry there.
    if (_impl->stack.empty()) return;
    Impl::Entry::Kind kind = _impl->stack.back().kind;
    if (kind == Impl::Entry::Kind::recorded) {
        popRecorded();
    } else if (kind == Impl::Entry::Kind::skip) {
        --_impl->skipping;
        _impl->stack.pop_back();
    } else if (kind == Impl::Entry::Kind::clipRect) {
        _target->PopAxisAlignedClip();
        _impl->stack.pop_back();
    } else {
        popLayer();
    }
}

// Clips and opacity share the stack, so either pop call undoes whatever was pushed last.
void Canvas::popOpacity() { popClip(); }

void Canvas::pushLayer(Rect bounds, float opacity, float radius) {
    float s = scale();
    Rect snapped = snapRect(bounds, _offset, s);
    Hasher key = keyOf(Op::layer).add(keyRect(snapped)).add(opacity).add(radius);
    // What is faded does not show as drawn; a rounded clip shows its inside
    // away from the corners.
    PixelRect drawable;
    if (opacity >= 1) {
        PixelRect px = pixelsOf(snapped);
        // The corner curve reaches in by about 0.29 of the radius: radius 8 at scale 1 gives 2.34,
        // rounded up to 3, plus 1 for the smoothed edge.
        int inset = int(std::ceil(radius * s * (1 - std::numbers::sqrt2_v<float> / 2))) + 1;
        drawable = radius > 0 ? PixelRect{px.left + inset, px.top + inset, px.right - inset, px.bottom - inset} : px;
    }
    if (!mustPush(snapped, key.value(), drawable.isEmpty() ? PixelRect{} : drawable)) return;
    // The layer covers whole physical pixels of the current target.
    Rect shape = snapped.translated(_offset.x, _offset.y);
    // Clamped to the current target, so a huge rectangle does not ask for a huge layer. The size
    // is at least 1 by 1 even when nothing of it lies on the target.
    D2D1_SIZE_U limit = _target->GetPixelSize();
    auto clampPx = [](float v, UINT32 max) { return UINT32(std::clamp(v, 0.0f, float(max))); };
    UINT32 left = clampPx(std::floor(shape.x * s), limit.width), top = clampPx(std::floor(shape.y * s), limit.height);
    UINT32 right = clampPx(std::ceil(shape.right() * s), limit.width);
    UINT32 bottom = clampPx(std::ceil(shape.bottom() * s), limit.height);
    UINT32 width = std::max(1u, right - left), height = std::max(1u, bottom - top);

    // `parent` is a bare pointer. An enclosing layer is kept alive by its own entry further down
    // the stack, which is one reason entries must be popped in order.
    Impl::Entry entry{.kind = Impl::Entry::Kind::layer, .parent = _target, .left = left, .top = top,
                      .width = width, .height = height, .opacity = opacity, .radius = radius, .shape = shape,
                      .offset = _offset};
    entry.layer = render::acquireLayerTarget(_impl->surfaceTarget, _targetId, width, height);
    if (!entry.layer) {
        // Without a layer, draw straight through: unclipped beats invisible.
        _impl->stack.push_back({.kind = Impl::Entry::Kind::passThrough});
        // The entry is still needed so the later pop has a match; in this fallback the opacity is
        // not applied either.
        return;
    }
    entry.layer->BeginDraw();
    entry.layer->SetTransform(D2D1::Matrix3x2F::Identity());
    entry.layer->Clear(D2D1::ColorF(0, 0, 0, 0));
    // ClearType needs an opaque background to blend with, and the layer starts out transparent.
    entry.layer->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    _target = entry.layer.Get();
    // The offset loses what the origin gains, so surface positions do not change. With offset 10,
    // scale 1.5 and a layer starting at pixel 15, the offset becomes 0 and the origin grows by 15.
    _offset = {_offset.x - left / s, _offset.y - top / s};
    _impl->origin = {_impl->origin.x + float(left), _impl->origin.y + float(top)};
    _impl->stack.push_back(std::move(entry));
    _impl->brush.Reset();  // brushes belong to one target
    applyTransform();
}

void Canvas::popLayer() {
    Impl::Entry entry = std::move(_impl->stack.back());
    _impl->stack.pop_back();
    if (entry.kind == Impl::Entry::Kind::passThrough) return;
    // The layer's drawing must be finished before its bitmap is used as a source on the parent.
    entry.layer->EndDraw();
    _target = entry.parent;
    // Translations made inside the layer end with it, whereas popping a plain clip leaves the
    // offset as it is.
    _offset = entry.offset;
    _impl->origin = {_impl->origin.x - float(entry.left), _impl->origin.y - float(entry.top)};
    _impl->brush.Reset();
    ComPtr<ID2D1Bitmap> bitmap;
    entry.layer->GetBitmap(bitmap.GetAddressOf());
    float s = scale();
    // The layer began on whole pixels, so this area maps its pixels one to one onto the parent,
    // and nearest-neighbour sampling copies them without blur.
    Rect area{entry.left / s, entry.top / s, entry.width / s, entry.height / s};
    _target->SetTransform(D2D1::Matrix3x2F::Identity());
    if (entry.radius > 0) {
        // Paint the rounded shape with the layer as its brush: the corners
        // are anti-aliased by the fill, and nothing outside it lands.
        ComPtr<ID2D1BitmapBrush> brush;
        auto props = D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                                 D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
        // A bitmap brush starts at the target's origin, so it is shifted to where the layer lies.
        // The fill uses the unclamped shape, which keeps the corners in place when the layer was
        // cut at the target's edge.
        auto brushProps = D2D1::BrushProperties(entry.opacity, D2D1::Matrix3x2F::Translation(area.x, area.y));
        if (bitmap && SUCCEEDED(_target->CreateBitmapBrush(bitmap.Get(), props, brushProps, brush.GetAddressOf()))) {
            _target->FillRoundedRectangle({toD2D(entry.shape), entry.radius, entry.radius}, brush.Get());
        }
    } else if (bitmap) {
        _target->DrawBitmap(bitmap.Get(), toD2D(area), entry.opacity, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                            D2D1::RectF(0, 0, area.width, area.height));
    }
    // Handed back only after its content has been drawn, since another layer may reuse it.
    render::recycleLayerTarget(_targetId, std::move(entry.layer));
    applyTransform();
}

void Canvas::pushScroll(Rect viewport, double scrolled, Color background) {
    // Read before pushClipRect, so it describes what encloses the viewport and not the viewport's
    // own clip.
    PixelRect drawable = _impl->record ? _impl->drawable.back() : PixelRect{};
    pushClipRect(viewport);
    fillRect(viewport, background);
    // Only the outermost scroll area of a recording gets an index; nested ones carry -1 and
    // popScroll leaves the record alone for them.
    int index = _impl->record && _impl->scrolls.empty() ? recordScroll(viewport, scrolled, background, drawable) : -1;
    _impl->scrolls.push_back({scrolled, index, _impl->pushed.size()});
    // Added after the clip and background have been issued, so only the content that follows runs
    // under the new shift. Nested scrolls add up.
    _impl->keyShift += scrolled;
}

void Canvas::popScroll() {
    if (_impl->scrolls.empty()) return;
    Impl::ScrollArea area = _impl->scrolls.back();
    _impl->scrolls.pop_back();
    _impl->keyShift -= area.scrolled;
    // Ends the recorded range before popClip, so what closes the viewport's clip is not counted as
    // scrolled content.
    if (area.index >= 0) _impl->record->scrolls[std::size_t(area.index)].end = _impl->record->ops.size();
    popClip();
}

// Saves the offset only; clips and layers stay open across a restore. Since a layer rebases the
// offset, a save and its restore should both lie inside the same layer, or both outside it.
void Canvas::save() { _saved.push_back(_offset); }

void Canvas::restore() {
    if (_saved.empty()) return;
    _offset = _saved.back();
    _saved.pop_back();
    applyTransform();
}

void Canvas::translate(float dx, float dy) {
    _offset.x += dx;
    _offset.y += dy;
    applyTransform();
}

void Canvas::drawImage(const Image& image, Rect dest, ImageFit fit, InterpolationQuality quality, float opacity) {
    auto* impl = image.impl();
    if (!impl || dest.isEmpty() || opacity <= 0) return;
    Hasher key = keyOf(Op::image).add(impl->serial).add(keyRect(dest)).add(fit).add(quality);
    if (!mustDraw(dest, key.add(opacity).value())) return;
    float iw = float(impl->width), ih = float(impl->height);
    // Logical pixels per picture pixel.
    float k = fit == ImageFit::cover ? std::max(dest.width / iw, dest.height / ih)
                                     : std::min(dest.width / iw, dest.height / ih);
    // The part of the picture shown (cover) and where it goes (contain), in
    // picture pixels and logical pixels.
    Rect src{0, 0, iw, ih};
    Rect to = dest;
    if (fit == ImageFit::cover) {
        // Cover shows the middle part that fills `dest`: a 400 by 200 picture in 100 by 100 has k
        // = 0.5 and shows the 200 by 200 part starting at x = 100.
        float sw = dest.width / k, sh = dest.height / k;
        src = {(iw - sw) / 2, (ih - sh) / 2, sw, sh};
    } else {
        // Contain shows all of the picture, centred: the same 400 by 200 picture in 100 by 100 has
        // k = 0.25 and becomes 100 by 50, placed 25 down.
        to = {dest.x + (dest.width - iw * k) / 2, dest.y + (dest.height - ih * k) / 2, iw * k, ih * k};
    }

    // Shrinking a picture with bilinear sampling drops pixels; for medium
    // and high quality draw from a copy filtered down to the target size.
    float physical = k * scale();
    int copyW = impl->width, copyH = impl->height;
    if (quality >= InterpolationQuality::medium && physical < 1.0f) {
        copyW = std::max(1, int(std::lround(iw * physical)));
        copyH = std::max(1, int(std::lround(ih * physical)));
        // The source part must be in the copy's pixels. The factors come from the rounded copy
        // size, not from `physical`, so the part still matches the copy's edges. For the cover
        // case above at scale 1, the copy is 200 by 100 and the part becomes 100 by 100 from x =
        // 50.
        float fx = copyW / iw, fy = copyH / ih;
        src = {src.x * fx, src.y * fy, src.width * fx, src.height * fy};
    }
    ID2D1Bitmap* bitmap = impl->deviceCopy(_target, _targetId, copyW, copyH);
    if (!bitmap) return;
    auto mode = quality == InterpolationQuality::none ? D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                                                      : D2D1_BITMAP_INTERPOLATION_MODE_LINEAR;
    _target->DrawBitmap(bitmap, toD2D(to), std::clamp(opacity, 0.0f, 1.0f), mode, toD2D(src));
}

void Canvas::drawTextLayout(const TextLayout& layout, Point origin, std::optional<Color> colorOverride) {
    auto* impl = layout.impl();
    if (!impl) return;
    // Glyphs may reach past the layout's box (overhangs, accents, a centred
    // line wider than its box): allow a line's height around it.
    float lineHeight = impl->lines.empty() ? 0 : impl->lines.front().height;
    Rect ink = Rect::fromOriginSize(origin, impl->size).inflated(std::max(4.0f, lineHeight));
    // Whether there is an override goes into the key by itself, so no override differs from an
    // override equal to the default Color.
    Hasher key = keyOf(Op::text).add(impl->contentKey).add(keyPoint(origin)).add(colorOverride.has_value());
    if (!mustDraw(ink, key.add(colorOverride.value_or(Color{})).value())) return;
    auto& runs = impl->runs;
    // An override, a single run or runs of equal colour need only the shared brush, which avoids
    // touching the layout's drawing effects.
    bool oneColour = colorOverride || runs.size() <= 1 ||
                     std::ranges::all_of(runs, [&](const auto& r) { return r.color == runs.front().color; });
    Color base = colorOverride ? *colorOverride : runs.empty() ? Color{} : runs.front().color;
    if (oneColour) {
        _target->DrawTextLayout({origin.x, origin.y}, impl->layout.Get(), _impl->paint(_target, base));
        return;
    }
    // Each run gets its own brush as a drawing effect for this draw only:
    // brushes belong to one target, the layout may be drawn on another.
    std::vector<ComPtr<ID2D1SolidColorBrush>> brushes;
    for (const auto& run : runs) {
        ComPtr<ID2D1SolidColorBrush> brush;
        _target->CreateSolidColorBrush(toD2D(run.color), brush.GetAddressOf());
        impl->layout->SetDrawingEffect(brush.Get(), {run.begin, run.length});
        brushes.push_back(brush);
    }
    // The base brush colours any text without an effect of its own, including a run whose brush
    // could not be created.
    _target->DrawTextLayout({origin.x, origin.y}, impl->layout.Get(), _impl->paint(_target, base));
    // Cleared again so that a later draw, perhaps on another target or with an override, does not
    // pick up these brushes.
    for (const auto& run : runs) impl->layout->SetDrawingEffect(nullptr, {run.begin, run.length});
}

void Canvas::drawIcon(IconKind kind, Rect box, Color color) {
    if (box.isEmpty() || color.a() == 0) return;
    if (!mustDraw(box, keyOf(Op::icon).add(kind).add(keyRect(box)).add(color).value())) return;
    // Icons stay square: a 40 by 24 box gives a 24 unit icon, centred 8 units in from the left.
    float size = std::min(box.width, box.height);
    float x = box.x + (box.width - size) / 2, y = box.y + (box.height - size) / 2;
    float k = size / render::kIconGrid;
    // Scales from the icon grid first and moves afterwards; in the opposite order the position
    // would be scaled as well. The usual transform must be put back for the next operation.
    _target->SetTransform(D2D1::Matrix3x2F::Scale(k, k) *
                          D2D1::Matrix3x2F::Translation(_offset.x + x, _offset.y + y));
    render::drawIconPaths(_target, kind, _impl->paint(_target, color));
    applyTransform();
}

}  // namespace ui

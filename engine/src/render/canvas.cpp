#include "ui/render/canvas.h"

#include <d2d1.h>

#include <algorithm>
#include <cmath>

#include "render/icon_paths.h"
#include "render/image_impl.h"
#include "render/layer_pool.h"
#include "render/render_system.h"
#include "render/text_layout_impl.h"
#include "ui/render/text.h"

namespace ui {
namespace {

using render::ComPtr;

D2D1_COLOR_F toD2D(Color c) { return {c.r() / 255.0f, c.g() / 255.0f, c.b() / 255.0f, c.a() / 255.0f}; }
D2D1_RECT_F toD2D(Rect r) { return {r.x, r.y, r.right(), r.bottom()}; }

// Thin shapes (rules, borders) keep their thickness when snapped; anything
// at least this many logical pixels across snaps each edge on its own.
constexpr float kThinLimit = 2.0f;

}  // namespace

struct Canvas::Impl {
    // A pushed clip or layer.
    struct Entry {
        enum class Kind { clipRect, layer, passThrough } kind;
        ComPtr<ID2D1BitmapRenderTarget> layer;
        ID2D1RenderTarget* parent = nullptr;
        UINT32 left = 0, top = 0, width = 0, height = 0;  // in the parent, physical pixels
        float opacity = 1;
        float radius = 0;
        Rect shape;  // the rounded clip, in the parent's untranslated logical pixels
        Point offset;  // the parent's translation
    };

    ID2D1RenderTarget* surfaceTarget = nullptr;
    ComPtr<ID2D1SolidColorBrush> brush;
    std::vector<Entry> stack;

    ID2D1SolidColorBrush* paint(ID2D1RenderTarget* target, Color color) {
        if (!brush) target->CreateSolidColorBrush(toD2D(color), brush.GetAddressOf());
        else brush->SetColor(toD2D(color));
        return brush.Get();
    }
};

Canvas::Canvas(ID2D1RenderTarget* target, float dpi, std::uint64_t targetId)
    : target_(target), dpi_(dpi), targetId_(targetId), impl_(std::make_unique<Impl>()) {
    impl_->surfaceTarget = target;
    if (target_) applyTransform();
}

Canvas::~Canvas() {
    while (!impl_->stack.empty()) popClip();
}

void Canvas::applyTransform() { target_->SetTransform(D2D1::Matrix3x2F::Translation(offset_.x, offset_.y)); }

// Moves the edges of `r` onto whole physical pixels (in the current
// translation) so fills and rules have no blurred edges.
static Rect snapRect(Rect r, Point offset, float s) {
    auto snapSpan = [s](float start, float length, float origin) {
        float a = (start + origin) * s, len = length * s;
        if (length > 0 && length < kThinLimit) {
            // Keep the thickness whole and place it around the same centre.
            float thick = std::max(1.0f, std::round(len));
            float from = std::round(a + len / 2 - thick / 2);
            return std::pair{from / s - origin, thick / s};
        }
        float from = std::round(a), to = std::round(a + len);
        return std::pair{from / s - origin, (to - from) / s};
    };
    auto [x, w] = snapSpan(r.x, r.width, offset.x);
    auto [y, h] = snapSpan(r.y, r.height, offset.y);
    return {x, y, w, h};
}

void Canvas::clear(Color color) {
    if (!target_) return;  // a surface that could not start
    target_->SetTransform(D2D1::Matrix3x2F::Identity());
    target_->Clear(toD2D(color));
    applyTransform();
}

void Canvas::fillRect(Rect rect, Color color) {
    if (!target_) return;  // a surface that could not start
    if (rect.isEmpty() || color.a() == 0) return;
    target_->FillRectangle(toD2D(snapRect(rect, offset_, scale())), impl_->paint(target_, color));
}

void Canvas::fillRoundRect(Rect rect, float radius, Color color) {
    if (!target_) return;  // a surface that could not start
    if (rect.isEmpty() || color.a() == 0) return;
    if (radius <= 0) return fillRect(rect, color);
    D2D1_ROUNDED_RECT rr{toD2D(snapRect(rect, offset_, scale())), radius, radius};
    target_->FillRoundedRectangle(rr, impl_->paint(target_, color));
}

void Canvas::strokeRoundRect(Rect rect, float radius, Color color, float width) {
    if (!target_) return;  // a surface that could not start
    if (rect.isEmpty() || color.a() == 0 || width <= 0) return;
    float s = scale();
    Rect outer = snapRect(rect, offset_, s);
    // A whole number of physical pixels, centred half of it inside the outer
    // edge: the stroke covers whole pixels and stays inside `rect`.
    float strokePx = std::max(1.0f, std::round(width * s));
    float inset = strokePx / 2 / s;
    Rect centre{outer.x + inset, outer.y + inset, outer.width - 2 * inset, outer.height - 2 * inset};
    float r = std::max(0.0f, radius - inset);
    auto* brush = impl_->paint(target_, color);
    if (r > 0) target_->DrawRoundedRectangle({toD2D(centre), r, r}, brush, strokePx / s);
    else target_->DrawRectangle(toD2D(centre), brush, strokePx / s);
}

void Canvas::fillRectGradient(Rect rect, Color left, Color right, float radius) {
    if (!target_) return;  // a surface that could not start
    if (rect.isEmpty()) return;
    Rect r = snapRect(rect, offset_, scale());
    D2D1_GRADIENT_STOP stops[2] = {{0.0f, toD2D(left)}, {1.0f, toD2D(right)}};
    ComPtr<ID2D1GradientStopCollection> collection;
    ComPtr<ID2D1LinearGradientBrush> brush;
    if (FAILED(target_->CreateGradientStopCollection(stops, 2, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP,
                                                     collection.GetAddressOf())) ||
        FAILED(target_->CreateLinearGradientBrush({{r.x, r.y}, {r.right(), r.y}}, collection.Get(),
                                                  brush.GetAddressOf()))) {
        return;
    }
    if (radius > 0) target_->FillRoundedRectangle({toD2D(r), radius, radius}, brush.Get());
    else target_->FillRectangle(toD2D(r), brush.Get());
}

void Canvas::drawLine(Point from, Point to, Color color, float width) {
    if (!target_) return;  // a surface that could not start
    if (color.a() == 0 || width <= 0) return;
    if (from.y == to.y) {
        return fillRect({std::min(from.x, to.x), from.y - width / 2, std::abs(to.x - from.x), width}, color);
    }
    if (from.x == to.x) {
        return fillRect({from.x - width / 2, std::min(from.y, to.y), width, std::abs(to.y - from.y)}, color);
    }
    target_->DrawLine({from.x, from.y}, {to.x, to.y}, impl_->paint(target_, color), width);
}

void Canvas::fillCircle(Point center, float radius, Color color) {
    if (!target_) return;  // a surface that could not start
    if (radius <= 0 || color.a() == 0) return;
    target_->FillEllipse({{center.x, center.y}, radius, radius}, impl_->paint(target_, color));
}

void Canvas::pushClipRect(Rect rect) {
    if (!target_) return;  // a surface that could not start
    target_->PushAxisAlignedClip(toD2D(snapRect(rect, offset_, scale())), D2D1_ANTIALIAS_MODE_ALIASED);
    impl_->stack.push_back({.kind = Impl::Entry::Kind::clipRect});
}

void Canvas::pushClipRoundRect(Rect rect, float radius) {
    if (!target_) return;  // a surface that could not start
    if (radius <= 0) return pushClipRect(rect);
    pushLayer(rect, 1, radius);
}

void Canvas::pushOpacity(float opacity, std::optional<Rect> bounds) {
    if (!target_) return;  // a surface that could not start
    if (!bounds) {
        D2D1_SIZE_F size = target_->GetSize();
        bounds = Rect{-offset_.x, -offset_.y, size.width, size.height};
    }
    pushLayer(*bounds, std::clamp(opacity, 0.0f, 1.0f), 0);
}

void Canvas::popClip() {
    if (!target_) return;  // a surface that could not start
    if (impl_->stack.empty()) return;
    if (impl_->stack.back().kind == Impl::Entry::Kind::clipRect) {
        target_->PopAxisAlignedClip();
        impl_->stack.pop_back();
    } else {
        popLayer();
    }
}

void Canvas::popOpacity() { popClip(); }

void Canvas::pushLayer(Rect bounds, float opacity, float radius) {
    float s = scale();
    // The layer covers whole physical pixels of the current target.
    Rect shape = snapRect(bounds, offset_, s).translated(offset_.x, offset_.y);
    D2D1_SIZE_U limit = target_->GetPixelSize();
    auto clampPx = [](float v, UINT32 max) { return UINT32(std::clamp(v, 0.0f, float(max))); };
    UINT32 left = clampPx(std::floor(shape.x * s), limit.width), top = clampPx(std::floor(shape.y * s), limit.height);
    UINT32 right = clampPx(std::ceil(shape.right() * s), limit.width);
    UINT32 bottom = clampPx(std::ceil(shape.bottom() * s), limit.height);
    UINT32 width = std::max(1u, right - left), height = std::max(1u, bottom - top);

    Impl::Entry entry{.kind = Impl::Entry::Kind::layer, .parent = target_, .left = left, .top = top,
                      .width = width, .height = height, .opacity = opacity, .radius = radius, .shape = shape,
                      .offset = offset_};
    entry.layer = render::acquireLayerTarget(impl_->surfaceTarget, targetId_, width, height);
    if (!entry.layer) {
        // Without a layer, draw straight through: unclipped beats invisible.
        impl_->stack.push_back({.kind = Impl::Entry::Kind::passThrough});
        return;
    }
    entry.layer->BeginDraw();
    entry.layer->SetTransform(D2D1::Matrix3x2F::Identity());
    entry.layer->Clear(D2D1::ColorF(0, 0, 0, 0));
    entry.layer->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    target_ = entry.layer.Get();
    offset_ = {offset_.x - left / s, offset_.y - top / s};
    impl_->stack.push_back(std::move(entry));
    impl_->brush.Reset();  // brushes belong to one target
    applyTransform();
}

void Canvas::popLayer() {
    Impl::Entry entry = std::move(impl_->stack.back());
    impl_->stack.pop_back();
    if (entry.kind == Impl::Entry::Kind::passThrough) return;
    entry.layer->EndDraw();
    target_ = entry.parent;
    offset_ = entry.offset;
    impl_->brush.Reset();
    ComPtr<ID2D1Bitmap> bitmap;
    entry.layer->GetBitmap(bitmap.GetAddressOf());
    float s = scale();
    Rect area{entry.left / s, entry.top / s, entry.width / s, entry.height / s};
    target_->SetTransform(D2D1::Matrix3x2F::Identity());
    if (entry.radius > 0) {
        // Paint the rounded shape with the layer as its brush: the corners
        // are anti-aliased by the fill, and nothing outside it lands.
        ComPtr<ID2D1BitmapBrush> brush;
        auto props = D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                                 D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
        auto brushProps = D2D1::BrushProperties(entry.opacity, D2D1::Matrix3x2F::Translation(area.x, area.y));
        if (bitmap && SUCCEEDED(target_->CreateBitmapBrush(bitmap.Get(), props, brushProps, brush.GetAddressOf()))) {
            target_->FillRoundedRectangle({toD2D(entry.shape), entry.radius, entry.radius}, brush.Get());
        }
    } else if (bitmap) {
        target_->DrawBitmap(bitmap.Get(), toD2D(area), entry.opacity, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                            D2D1::RectF(0, 0, area.width, area.height));
    }
    render::recycleLayerTarget(targetId_, std::move(entry.layer));
    applyTransform();
}

void Canvas::save() { saved_.push_back(offset_); }

void Canvas::restore() {
    if (!target_) return;  // a surface that could not start
    if (saved_.empty()) return;
    offset_ = saved_.back();
    saved_.pop_back();
    applyTransform();
}

void Canvas::translate(float dx, float dy) {
    if (!target_) return;  // a surface that could not start
    offset_.x += dx;
    offset_.y += dy;
    applyTransform();
}

void Canvas::drawImage(const Image& image, Rect dest, ImageFit fit, InterpolationQuality quality, float opacity) {
    if (!target_) return;  // a surface that could not start
    auto* impl = image.impl();
    if (!impl || dest.isEmpty() || opacity <= 0) return;
    float iw = float(impl->width), ih = float(impl->height);
    // Logical pixels per picture pixel.
    float k = fit == ImageFit::cover ? std::max(dest.width / iw, dest.height / ih)
                                     : std::min(dest.width / iw, dest.height / ih);
    // The part of the picture shown (cover) and where it goes (contain), in
    // picture pixels and logical pixels.
    Rect src{0, 0, iw, ih};
    Rect to = dest;
    if (fit == ImageFit::cover) {
        float sw = dest.width / k, sh = dest.height / k;
        src = {(iw - sw) / 2, (ih - sh) / 2, sw, sh};
    } else {
        to = {dest.x + (dest.width - iw * k) / 2, dest.y + (dest.height - ih * k) / 2, iw * k, ih * k};
    }

    // Shrinking a picture with bilinear sampling drops pixels; for medium
    // and high quality draw from a copy filtered down to the target size.
    float physical = k * scale();
    int copyW = impl->width, copyH = impl->height;
    if (quality >= InterpolationQuality::medium && physical < 1.0f) {
        copyW = std::max(1, int(std::lround(iw * physical)));
        copyH = std::max(1, int(std::lround(ih * physical)));
        float fx = copyW / iw, fy = copyH / ih;
        src = {src.x * fx, src.y * fy, src.width * fx, src.height * fy};
    }
    ID2D1Bitmap* bitmap = impl->deviceCopy(target_, targetId_, copyW, copyH);
    if (!bitmap) return;
    auto mode = quality == InterpolationQuality::none ? D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR
                                                      : D2D1_BITMAP_INTERPOLATION_MODE_LINEAR;
    target_->DrawBitmap(bitmap, toD2D(to), std::clamp(opacity, 0.0f, 1.0f), mode, toD2D(src));
}

void Canvas::drawTextLayout(const TextLayout& layout, Point origin, std::optional<Color> colorOverride) {
    if (!target_) return;  // a surface that could not start
    auto* impl = layout.impl();
    if (!impl) return;
    auto& runs = impl->runs;
    bool oneColour = colorOverride || runs.size() <= 1 ||
                     std::ranges::all_of(runs, [&](const auto& r) { return r.color == runs.front().color; });
    Color base = colorOverride ? *colorOverride : runs.empty() ? Color{} : runs.front().color;
    if (oneColour) {
        target_->DrawTextLayout({origin.x, origin.y}, impl->layout.Get(), impl_->paint(target_, base));
        return;
    }
    // Each run gets its own brush as a drawing effect for this draw only:
    // brushes belong to one target, the layout may be drawn on another.
    std::vector<ComPtr<ID2D1SolidColorBrush>> brushes;
    for (const auto& run : runs) {
        ComPtr<ID2D1SolidColorBrush> brush;
        target_->CreateSolidColorBrush(toD2D(run.color), brush.GetAddressOf());
        impl->layout->SetDrawingEffect(brush.Get(), {run.begin, run.length});
        brushes.push_back(brush);
    }
    target_->DrawTextLayout({origin.x, origin.y}, impl->layout.Get(), impl_->paint(target_, base));
    for (const auto& run : runs) impl->layout->SetDrawingEffect(nullptr, {run.begin, run.length});
}

void Canvas::drawIcon(IconKind kind, Rect box, Color color) {
    if (!target_) return;  // a surface that could not start
    if (box.isEmpty() || color.a() == 0) return;
    float size = std::min(box.width, box.height);
    float x = box.x + (box.width - size) / 2, y = box.y + (box.height - size) / 2;
    float k = size / render::kIconGrid;
    target_->SetTransform(D2D1::Matrix3x2F::Scale(k, k) *
                          D2D1::Matrix3x2F::Translation(offset_.x + x, offset_.y + y));
    render::drawIconPaths(target_, kind, impl_->paint(target_, color));
    applyTransform();
}

}  // namespace ui

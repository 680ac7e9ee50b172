#include "render/icon_paths.h"

#include <array>
#include <cmath>
#include <numbers>

#include "render/render_system.h"

namespace ui::render {
namespace {

// Outline width in grid units: 2 of 24, which reads well from 16 to 56
// pixels.
constexpr float kStroke = 2.0f;

struct Circle {
    D2D1_POINT_2F c;
    float r;
};

D2D1_POINT_2F pointOn(Circle k, float degrees) {
    float a = degrees * std::numbers::pi_v<float> / 180;
    return {k.c.x + k.r * std::cos(a), k.c.y + k.r * std::sin(a)};
}

// Angle of `p` seen from the circle's centre, in degrees (y down, so angles
// grow clockwise on screen).
float angleOf(Circle k, D2D1_POINT_2F p) {
    return std::atan2(p.y - k.c.y, p.x - k.c.x) * 180 / std::numbers::pi_v<float>;
}

// The crossing of two circles that lies on the upper side (smaller y).
D2D1_POINT_2F upperCrossing(Circle a, Circle b) {
    float dx = b.c.x - a.c.x, dy = b.c.y - a.c.y;
    float d = std::sqrt(dx * dx + dy * dy);
    float along = (a.r * a.r - b.r * b.r + d * d) / (2 * d);
    float h = std::sqrt(std::max(0.0f, a.r * a.r - along * along));
    float mx = a.c.x + along * dx / d, my = a.c.y + along * dy / d;
    D2D1_POINT_2F p1{mx + h * dy / d, my - h * dx / d}, p2{mx - h * dy / d, my + h * dx / d};
    return p1.y < p2.y ? p1 : p2;
}

// A clockwise arc around `k` from the current point (at `fromDeg`) to `to`.
void arcTo(ID2D1GeometrySink* sink, Circle k, float fromDeg, D2D1_POINT_2F to) {
    float sweep = std::fmod(angleOf(k, to) - fromDeg + 720.0f, 360.0f);
    sink->AddArc({to, {k.r, k.r}, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE,
                  sweep > 180 ? D2D1_ARC_SIZE_LARGE : D2D1_ARC_SIZE_SMALL});
}

using Builder = void (*)(ID2D1GeometrySink*);

void phone(ID2D1GeometrySink* s) {
    // The handset, earpiece top left and mouthpiece bottom right, its back
    // curving along the lower left.
    s->BeginFigure({4.5f, 4.5f}, D2D1_FIGURE_BEGIN_HOLLOW);
    s->AddQuadraticBezier({{4.5f, 3.5f}, {5.5f, 3.5f}});
    s->AddLine({8.5f, 3.5f});
    s->AddLine({9.8f, 7.6f});
    s->AddLine({7.7f, 9.9f});
    s->AddQuadraticBezier({{10.2f, 13.9f}, {14.1f, 16.3f}});
    s->AddLine({16.4f, 14.2f});
    s->AddLine({20.5f, 15.5f});
    s->AddLine({20.5f, 19.5f});
    s->AddQuadraticBezier({{20.5f, 20.5f}, {19.5f, 20.5f}});
    s->AddBezier({{11.5f, 20.5f}, {4.5f, 13.0f}, {4.5f, 4.5f}});
    s->EndFigure(D2D1_FIGURE_END_CLOSED);
    // Two sound waves to the upper right.
    Circle inner{{13.5f, 10.5f}, 3.0f}, outer{{13.5f, 10.5f}, 6.5f};
    for (Circle wave : {inner, outer}) {
        s->BeginFigure(pointOn(wave, -90), D2D1_FIGURE_BEGIN_HOLLOW);
        arcTo(s, wave, -90, pointOn(wave, 0));
        s->EndFigure(D2D1_FIGURE_END_OPEN);
    }
}

void swapVert(ID2D1GeometrySink* s) {
    auto arrow = [s](float x, float tail, float tip) {
        float dir = tip < tail ? 1.0f : -1.0f;  // the head opens away from the tip
        s->BeginFigure({x, tail}, D2D1_FIGURE_BEGIN_HOLLOW);
        s->AddLine({x, tip});
        s->EndFigure(D2D1_FIGURE_END_OPEN);
        s->BeginFigure({x - 4, tip + 4 * dir}, D2D1_FIGURE_BEGIN_HOLLOW);
        s->AddLine({x, tip});
        s->AddLine({x + 4, tip + 4 * dir});
        s->EndFigure(D2D1_FIGURE_END_OPEN);
    };
    arrow(8, 20, 4);
    arrow(16, 4, 20);
}

void cloud(ID2D1GeometrySink* s) {
    // Three overlapping lobes on a flat base; the outline follows the
    // outside of their union.
    Circle left{{7.5f, 14.5f}, 4.5f}, top{{12.5f, 10.5f}, 5.5f}, right{{17.5f, 15.0f}, 4.0f};
    D2D1_POINT_2F leftTop = upperCrossing(left, top), topRight = upperCrossing(top, right);
    s->BeginFigure(pointOn(left, 90), D2D1_FIGURE_BEGIN_HOLLOW);
    arcTo(s, left, 90, leftTop);
    arcTo(s, top, angleOf(top, leftTop), topRight);
    arcTo(s, right, angleOf(right, topRight), pointOn(right, 90));
    s->EndFigure(D2D1_FIGURE_END_CLOSED);
}

void ring(ID2D1GeometrySink* s) {
    Circle k{{12, 12}, 9};
    s->BeginFigure(pointOn(k, -90), D2D1_FIGURE_BEGIN_HOLLOW);
    arcTo(s, k, -90, pointOn(k, 90));
    arcTo(s, k, 90, pointOn(k, -90));
    s->EndFigure(D2D1_FIGURE_END_CLOSED);
}

void segment(ID2D1GeometrySink* s, D2D1_POINT_2F a, D2D1_POINT_2F b) {
    s->BeginFigure(a, D2D1_FIGURE_BEGIN_HOLLOW);
    s->AddLine(b);
    s->EndFigure(D2D1_FIGURE_END_OPEN);
}

void info(ID2D1GeometrySink* s) {
    ring(s);
    segment(s, {12, 11}, {12, 16.5f});
}

void errorCircle(ID2D1GeometrySink* s) {
    ring(s);
    segment(s, {12, 7}, {12, 12.5f});
}

void checkCircle(ID2D1GeometrySink* s) {
    ring(s);
    s->BeginFigure({7.8f, 12.2f}, D2D1_FIGURE_BEGIN_HOLLOW);
    s->AddLine({10.6f, 15.0f});
    s->AddLine({16.3f, 9.3f});
    s->EndFigure(D2D1_FIGURE_END_OPEN);
}

void eye(ID2D1GeometrySink* s) {
    s->BeginFigure({1.5f, 12}, D2D1_FIGURE_BEGIN_HOLLOW);
    s->AddBezier({{4.5f, 6.5f}, {8, 5}, {12, 5}});
    s->AddBezier({{16, 5}, {19.5f, 6.5f}, {22.5f, 12}});
    s->AddBezier({{19.5f, 17.5f}, {16, 19}, {12, 19}});
    s->AddBezier({{8, 19}, {4.5f, 17.5f}, {1.5f, 12}});
    s->EndFigure(D2D1_FIGURE_END_CLOSED);
    Circle iris{{12, 12}, 3.2f};
    s->BeginFigure(pointOn(iris, -90), D2D1_FIGURE_BEGIN_HOLLOW);
    arcTo(s, iris, -90, pointOn(iris, 90));
    arcTo(s, iris, 90, pointOn(iris, -90));
    s->EndFigure(D2D1_FIGURE_END_CLOSED);
}

void eyeCrossed(ID2D1GeometrySink* s) {
    eye(s);
    segment(s, {3.5f, 3.5f}, {20.5f, 20.5f});
}

struct IconDef {
    Builder outline;
    // A filled dot (the point of "i" and "!"), radius 0 for none.
    D2D1_POINT_2F dot;
    float dotRadius;
};

IconDef definition(IconKind kind) {
    switch (kind) {
        case IconKind::phoneInTalk: return {phone, {}, 0};
        case IconKind::swapVert: return {swapVert, {}, 0};
        case IconKind::cloud: return {cloud, {}, 0};
        case IconKind::info: return {info, {12, 7.6f}, 1.3f};
        case IconKind::visibility: return {eye, {}, 0};
        case IconKind::visibilityOff: return {eyeCrossed, {}, 0};
        case IconKind::checkCircle: return {checkCircle, {}, 0};
        case IconKind::errorCircle: return {errorCircle, {12, 16.4f}, 1.3f};
    }
    return {ring, {}, 0};
}

constexpr int kIconCount = int(IconKind::errorCircle) + 1;

// Geometry and stroke style belong to the factory, not to a target: made
// once and kept.
struct IconCache {
    std::array<ComPtr<ID2D1PathGeometry>, kIconCount> paths;
    ComPtr<ID2D1StrokeStyle> round;
};

IconCache& cache() {
    // Kept past the end of main on purpose, like the factory it came from.
    static IconCache* c = new IconCache;
    return *c;
}

}  // namespace

void drawIconPaths(ID2D1RenderTarget* target, IconKind kind, ID2D1Brush* brush) {
    auto* system = RenderSystem::get();
    if (!system) return;
    auto& c = cache();
    auto& path = c.paths[std::size_t(kind)];
    IconDef def = definition(kind);
    if (!path) {
        ComPtr<ID2D1GeometrySink> sink;
        if (FAILED(system->d2d->CreatePathGeometry(path.GetAddressOf())) || FAILED(path->Open(sink.GetAddressOf()))) {
            path.Reset();
            return;
        }
        def.outline(sink.Get());
        sink->Close();
    }
    if (!c.round) {
        D2D1_STROKE_STYLE_PROPERTIES props{D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                           D2D1_LINE_JOIN_ROUND, 10.0f, D2D1_DASH_STYLE_SOLID, 0.0f};
        system->d2d->CreateStrokeStyle(props, nullptr, 0, c.round.GetAddressOf());
    }
    target->DrawGeometry(path.Get(), brush, kStroke, c.round.Get());
    if (def.dotRadius > 0) target->FillEllipse({def.dot, def.dotRadius, def.dotRadius}, brush);
}

}  // namespace ui::render

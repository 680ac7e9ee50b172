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

// Builds figures from lines, quadratic and cubic curves and circular arcs,
// all sent to Direct2D as lines and cubic Béziers: Wine's geometry sink
// draws arcs as straight lines and mangles quadratic curves.
class Pen {
public:
    explicit Pen(ID2D1GeometrySink* sink) : _sink(sink) {}

    void begin(D2D1_POINT_2F p) {
        _sink->BeginFigure(p, D2D1_FIGURE_BEGIN_HOLLOW);
        _at = p;
    }
    void close() { _sink->EndFigure(D2D1_FIGURE_END_CLOSED); }
    void end() { _sink->EndFigure(D2D1_FIGURE_END_OPEN); }

    void line(D2D1_POINT_2F p) {
        _sink->AddLine(p);
        _at = p;
    }
    void cubic(D2D1_POINT_2F c1, D2D1_POINT_2F c2, D2D1_POINT_2F p) {
        _sink->AddBezier({c1, c2, p});
        _at = p;
    }
    void quad(D2D1_POINT_2F c, D2D1_POINT_2F p) {
        cubic({_at.x + 2.0f / 3 * (c.x - _at.x), _at.y + 2.0f / 3 * (c.y - _at.y)},
              {p.x + 2.0f / 3 * (c.x - p.x), p.y + 2.0f / 3 * (c.y - p.y)}, p);
    }
    // Clockwise (on screen) around `k` from the current point, which lies on
    // it, to `to`, in pieces of at most 90 degrees.
    void arc(Circle k, D2D1_POINT_2F to) {
        float from = angleOf(k, _at);
        float sweep = std::fmod(angleOf(k, to) - from + 720.0f, 360.0f);
        if (sweep < 0.01f) sweep = 360;
        int pieces = int(std::ceil(sweep / 90.0f));
        float step = sweep / float(pieces);
        float handle = 4.0f / 3 * std::tan(step * std::numbers::pi_v<float> / 720) * k.r;
        for (int i = 0; i < pieces; ++i) {
            float a0 = (from + step * float(i)) * std::numbers::pi_v<float> / 180;
            float a1 = (from + step * float(i + 1)) * std::numbers::pi_v<float> / 180;
            D2D1_POINT_2F p1 = i + 1 == pieces ? to : pointOn(k, from + step * float(i + 1));
            cubic({_at.x - handle * std::sin(a0), _at.y + handle * std::cos(a0)},
                  {p1.x + handle * std::sin(a1), p1.y - handle * std::cos(a1)}, p1);
        }
    }
    void circle(Circle k) {
        begin(pointOn(k, -90));
        arc(k, pointOn(k, 90));
        arc(k, pointOn(k, -90));
        close();
    }
    void segment(D2D1_POINT_2F a, D2D1_POINT_2F b) {
        begin(a);
        line(b);
        end();
    }

private:
    ID2D1GeometrySink* _sink;
    D2D1_POINT_2F _at{};
};

using Builder = void (*)(Pen&);

void phone(Pen& p) {
    // The handset, earpiece top left and mouthpiece bottom right, its back
    // curving along the lower left. Corners are plain joins (the round
    // stroke joins soften them): Wine strokes a curve that runs straight on
    // into a line with a spike.
    p.begin({4.0f, 4.5f});
    p.line({7.5f, 3.0f});
    p.line({10.0f, 8.0f});
    p.line({7.8f, 10.0f});
    p.cubic({9.0f, 12.5f}, {11.5f, 15.0f}, {14.0f, 16.2f});
    p.line({16.0f, 14.0f});
    p.line({21.0f, 16.5f});
    p.line({19.5f, 20.0f});
    p.cubic({11.0f, 20.5f}, {3.5f, 13.0f}, {4.0f, 4.5f});
    p.close();
    // Two sound waves to the upper right.
    for (float r : {3.0f, 6.5f}) {
        Circle wave{{14.0f, 10.0f}, r};
        p.begin(pointOn(wave, -90));
        p.arc(wave, pointOn(wave, 0));
        p.end();
    }
}

void swapVert(Pen& p) {
    auto arrow = [&p](float x, float tail, float tip) {
        float dir = tip < tail ? 1.0f : -1.0f;  // the head opens away from the tip
        p.segment({x, tail}, {x, tip});
        p.begin({x - 4, tip + 4 * dir});
        p.line({x, tip});
        p.line({x + 4, tip + 4 * dir});
        p.end();
    };
    arrow(8, 20, 4);
    arrow(16, 4, 20);
}

void cloud(Pen& p) {
    // Three overlapping lobes on a flat base; the outline follows the
    // outside of their union.
    Circle left{{7.5f, 14.5f}, 4.5f}, top{{12.5f, 10.5f}, 5.5f}, right{{17.5f, 15.0f}, 4.0f};
    p.begin(pointOn(left, 90));
    p.arc(left, upperCrossing(left, top));
    p.arc(top, upperCrossing(top, right));
    p.arc(right, pointOn(right, 90));
    p.close();
}

constexpr Circle kRing{{12, 12}, 9};

void info(Pen& p) {
    p.circle(kRing);
    p.segment({12, 11}, {12, 16.5f});
}

void errorCircle(Pen& p) {
    p.circle(kRing);
    p.segment({12, 7}, {12, 12.5f});
}

void checkCircle(Pen& p) {
    p.circle(kRing);
    p.begin({7.8f, 12.2f});
    p.line({10.6f, 15.0f});
    p.line({16.3f, 9.3f});
    p.end();
}

void eye(Pen& p) {
    p.begin({1.5f, 12});
    p.cubic({4.5f, 6.5f}, {8, 5}, {12, 5});
    p.cubic({16, 5}, {19.5f, 6.5f}, {22.5f, 12});
    p.cubic({19.5f, 17.5f}, {16, 19}, {12, 19});
    p.cubic({8, 19}, {4.5f, 17.5f}, {1.5f, 12});
    p.close();
    p.circle({{12, 12}, 3.2f});
}

void eyeCrossed(Pen& p) {
    eye(p);
    p.segment({3.5f, 3.5f}, {20.5f, 20.5f});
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
    return {info, {}, 0};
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
        Pen pen(sink.Get());
        def.outline(pen);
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

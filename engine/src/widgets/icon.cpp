#include "ui/widgets/icon.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/accessibility/semantics.h"
#include "ui/render/canvas.h"
#include "ui/widgets/theme.h"

namespace ui {
namespace {

class IconElement final : public Element, public accessibility::AccessibleElement {
public:
    // Only an icon that means something (it has a name) is read; the rest
    // is decoration.
    void describeSemantics(accessibility::Semantics& s) const override {
        s.name = widgetAs<Icon>().accessibleName;
        if (!s.name.empty()) s.role = accessibility::Role::graphic;
        s.states = accessibility::States::readOnly;
    }
    void paint(Canvas& canvas, Point origin) override {
        auto& w = widgetAs<Icon>();
        canvas.drawIcon(w.icon, Rect::fromOriginSize(origin, size()), w.color.value_or(*themeOf(*this).data.textColor));
    }

protected:
    Size performLayout(const BoxConstraints& c) override {
        float s = widgetAs<Icon>().size;
        return c.constrain({s, s});
    }
};

class ProgressBarElement final : public Element, public accessibility::AccessibleElement {
public:
    void describeSemantics(accessibility::Semantics& s) const override {
        auto& w = widgetAs<ProgressBar>();
        s.role = accessibility::Role::progressBar;
        s.name = w.accessibleName;
        s.value = std::to_string(static_cast<int>(std::lround(std::clamp(w.value, 0.0f, 1.0f) * 100))) + "%";
        s.states = accessibility::States::readOnly;
    }
    void paint(Canvas& canvas, Point origin) override {
        auto& w = widgetAs<ProgressBar>();
        const auto& colors = themeOf(*this).colors();
        Rect box = Rect::fromOriginSize(origin, size());
        ScopedClip clip(canvas, box, w.radius);
        canvas.fillRect(box, w.track.value_or(colors.primary.withOpacity(0.24f)));
        float value = std::clamp(w.value, 0.0f, 1.0f);
        if (value > 0) canvas.fillRect({box.x, box.y, box.width * value, box.height}, w.fill.value_or(colors.primary));
    }

protected:
    Size performLayout(const BoxConstraints& c) override {
        // Takes all the width on offer. With unbounded width there is nothing to fill, so it asks
        // for 0 and the constraints' minimum decides.
        return c.constrain({c.hasBoundedWidth() ? c.maxWidth : 0, widgetAs<ProgressBar>().height});
    }
};

}  // namespace

std::unique_ptr<Element> makeElement(const Icon&) { return std::make_unique<IconElement>(); }
std::unique_ptr<Element> makeElement(const ProgressBar&) { return std::make_unique<ProgressBarElement>(); }

}  // namespace ui

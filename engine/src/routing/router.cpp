/*
 * Keeps the current location of an application and shows its page, fading from the old page to the
 * new one. Router::go changes the location, raises the generation and calls the listeners. A
 * mounted RouterViewElement only marks itself for rebuilding then, and swaps pages during the
 * rebuild once it sees a generation it has not shown. While a fade runs, a ticker moves the
 * opacity on and the old page is kept for painting only.
 */
#include "ui/routing/router.h"

#include <algorithm>
#include <optional>

#include "ui/async/event_loop.h"
#include "ui/core/pipeline.h"
#include "ui/render/canvas.h"

namespace ui {

// The first route is where the router starts.
Router::Router(std::vector<Route> routes) : routes_(std::move(routes)) {
    if (!routes_.empty()) location_ = routes_.front().path;
}

// Paths must match exactly; an unknown one changes nothing. Location and generation are set before
// the listeners run, since they may read both. Going to the current path raises the generation
// too, and so shows a fresh page.
bool Router::go(std::string_view path) {
    auto found = std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) { return r.path == path; });
    if (found == routes_.end()) return false;
    location_ = found->path;
    ++generation_;
    // A listener may add or remove listeners while it runs, which would invalidate a loop over the
    // member itself.
    auto copy = listeners_;
    for (auto& [id, listener] : copy) listener();
    return true;
}

// Runs the route's builder anew on each call. A route without a builder, or a location without a
// route, gives an empty widget.
Widget Router::buildPage() const {
    for (const Route& r : routes_) {
        if (r.path == location_) return r.builder ? r.builder() : Widget{};
    }
    return {};
}

int Router::addListener(std::function<void()> listener) {
    int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Router::removeListener(int id) {
    std::erase_if(listeners_, [id](auto& l) { return l.first == id; });
}

namespace {

// The page of one generation, so that two showings of the same path are
// two different elements.
struct Page {
    Widget child;
};

class PageElement final : public SingleChildElement {
protected:
    Widget childWidget() const override { return widgetAs<Page>().child; }
};

std::unique_ptr<Element> makeElement(const Page&) { return std::make_unique<PageElement>(); }

// `current_` is the page in use. `leaving_` is set only during a fade, so at most two pages exist
// at once.
class RouterViewElement final : public Element {
public:
    void visitChildren(const std::function<void(Element&)>& visit) override {
        if (leaving_) visit(*leaving_);
        if (current_) visit(*current_);
    }

    // Only the current page takes input, even while the old one is still visible. The child adds
    // itself to the path first, so the path runs from the innermost element outwards.
    bool hitTest(HitTestResult& result, Point position) override {
        if (!Rect{0, 0, size().width, size().height}.contains(position)) return false;
        if (current_ && current_->hitTest(result, position - current_->offset())) {
            result.path.push_back(this);
            return true;
        }
        return false;
    }

    void paint(Canvas& canvas, Point origin) override {
        // The old page is painted at full strength and the new one over it. At progress 0.25,
        // opaque pages mix as a quarter new and three quarters old.
        if (leaving_) {
            leaving_->paint(canvas, origin);
            if (current_) {
                ScopedOpacity fade(canvas, std::clamp(progress_, 0.0f, 1.0f));
                current_->paint(canvas, origin);
            }
            return;
        }
        if (current_) current_->paint(canvas, origin);
    }

protected:
    void didMount() override {
        router_ = widgetAs<RouterView>().router;
        // The listener captures `this`, so it has to be removed before the element goes away. It
        // only asks for a rebuild, so several go() calls before that rebuild show just the last
        // page.
        if (router_) listener_ = router_->addListener([this] { markNeedsBuild(); });
        showCurrent();
    }

    void didUpdate(const Widget&) override {
        Router* r = widgetAs<RouterView>().router;
        if (r != router_) {
            if (router_) router_->removeListener(listener_);
            router_ = r;
            if (router_) listener_ = router_->addListener([this] { markNeedsBuild(); });
        }
        // A rebuild above the router does not rebuild the page: pages depend
        // on nothing given from above.
        if (router_ && router_->generation() != shownGeneration_) showCurrent();
    }

    void performRebuild() override {
        // A rebuild for some other reason finds the generation unchanged and leaves the page and
        // its state alone.
        if (router_ && router_->generation() != shownGeneration_) showCurrent();
    }

    void willUnmount() override {
        // The listener and the ticker both call back into this element, so they go before the
        // pages do.
        if (router_) router_->removeListener(listener_);
        ticker_.reset();
        for (auto* slot : {&leaving_, &current_}) {
            if (*slot) {
                (*slot)->unmount();
                slot->reset();
            }
        }
    }

    Size performLayout(const BoxConstraints& c) override {
        Size s = c.biggest();
        for (Element* e : {leaving_.get(), current_.get()}) {
            if (!e) continue;
            e->layout(BoxConstraints::tight(s));
            e->setOffset({0, 0});
        }
        return s;
    }

private:
    void showCurrent() {
        if (!router_) return;
        bool first = !current_;
        shownGeneration_ = router_->generation();
        // Navigating during a fade drops the oldest page at once; the page that was fading in
        // becomes the leaving one.
        if (leaving_) {
            leaving_->unmount();
            leaving_.reset();
        }
        if (current_) {
            // The old page stays on screen for the fade, but it is gone as
            // far as input, focus, rebuilds and state listeners go.
            setSubtreeActive(*current_, false);
            // Checked after the old page was made inactive, so focus is cleared if it was in that
            // page and kept if it is elsewhere.
            Element* focused = pipelineRef().focused();
            if (focused && !focused->isActive()) pipelineRef().clearFocus();
            // The move also empties `current_`, so that updateChild starts a new page instead of
            // updating the old one.
            leaving_ = std::move(current_);
        }
        Widget page = Keyed{std::to_string(shownGeneration_), Page{router_->buildPage()}};
        updateChild(current_, page);
        // The first page has nothing to fade from, and a transition of zero would mean dividing by
        // zero in tick().
        if (first || widgetAs<RouterView>().transition <= Duration::zero()) {
            finishTransition();
            return;
        }
        progress_ = 0;
        startedAt_ = EventLoop::instance().now();
        if (!ticker_) ticker_ = std::make_unique<Ticker>(pipelineRef(), [this](TimePoint now) { tick(now); });
        ticker_->start();
    }

    void tick(TimePoint now) {
        if (!startedAt_) startedAt_ = now;
        auto duration = widgetAs<RouterView>().transition;
        // Elapsed time over the full duration: 50 ms into a 200 ms transition gives 0.25.
        progress_ = std::chrono::duration<float>(now - *startedAt_).count() / std::chrono::duration<float>(duration).count();
        if (progress_ >= 1) finishTransition();
        markNeedsPaint();
    }

    // Also called when no fade ran, so both the ticker and the leaving page may be missing.
    void finishTransition() {
        progress_ = 1;
        if (ticker_) ticker_->stop();
        if (leaving_) {
            leaving_->unmount();
            leaving_.reset();
            markNeedsLayout();
        }
    }

    Router* router_ = nullptr;
    int listener_ = 0;
    std::uint64_t shownGeneration_ = 0;
    std::unique_ptr<Element> current_;
    std::unique_ptr<Element> leaving_;
    std::unique_ptr<Ticker> ticker_;
    std::optional<TimePoint> startedAt_;
    float progress_ = 1;
};

}  // namespace

std::unique_ptr<Element> makeElement(const RouterView&) { return std::make_unique<RouterViewElement>(); }

}  // namespace ui

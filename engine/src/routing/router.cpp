/*
 * Maps paths to page builders and shows the page of the current path, fading it in over the one
 * before. A successful go() raises the generation and calls the listeners; the view's listener
 * only marks it for rebuild, and performRebuild then compares generations before it calls
 * showCurrent. That keeps the old page as _leaving and starts a ticker, whose ticks move _progress
 * until finishTransition drops the old page. The view holds a plain pointer, so a router must live
 * until the view unmounts or has switched to another.
 */
#include "ui/routing/router.h"

#include <algorithm>
#include <optional>

#include "ui/async/event_loop.h"
#include "ui/core/pipeline.h"
#include "ui/render/canvas.h"

namespace ui {

Router::Router(std::vector<Route> routes) : _routes(std::move(routes)) {
    if (!_routes.empty()) _location = _routes.front().path;
}

// An unknown path changes nothing and returns false. Going to the current path still raises the
// generation, so its page is built afresh.
bool Router::go(std::string_view path) {
    auto found = std::find_if(_routes.begin(), _routes.end(), [&](const Route& r) { return r.path == path; });
    if (found == _routes.end()) return false;
    _location = found->path;
    ++_generation;
    // A listener may add or remove listeners while it runs; looping over a copy keeps the
    // iterators valid.
    auto copy = _listeners;
    for (auto& [id, listener] : copy) listener();
    return true;
}

Widget Router::buildPage() const {
    for (const Route& r : _routes) {
        if (r.path == _location) return r.builder ? r.builder() : Widget{};
    }
    return {};
}

int Router::addListener(std::function<void()> listener) {
    int id = _nextListener++;
    _listeners.emplace_back(id, std::move(listener));
    return id;
}

void Router::removeListener(int id) {
    std::erase_if(_listeners, [id](auto& l) { return l.first == id; });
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

class RouterViewElement final : public Element {
public:
    void visitChildren(const std::function<void(Element&)>& visit) override {
        if (_leaving) visit(*_leaving);
        if (_current) visit(*_current);
    }

    // Only the current page takes hits, even while the leaving one is still painted. This element
    // is added after whatever the page put in the path.
    bool hitTest(HitTestResult& result, Point position) override {
        if (!Rect{0, 0, size().width, size().height}.contains(position)) return false;
        if (_current && _current->hitTest(result, position - _current->offset())) {
            result.path.push_back(this);
            return true;
        }
        return false;
    }

    void paint(Canvas& canvas, Point origin) override {
        if (_leaving) {
            _leaving->paint(canvas, origin);
            if (_current) {
                // The old page stays fully opaque underneath, so the background does not show
                // through halfway.
                ScopedOpacity fade(canvas, std::clamp(_progress, 0.0f, 1.0f));
                _current->paint(canvas, origin);
            }
            return;
        }
        if (_current) _current->paint(canvas, origin);
    }

protected:
    void didMount() override {
        _router = widgetAs<RouterView>().router;
        if (_router) _listener = _router->addListener([this] { markNeedsBuild(); });
        showCurrent();
    }

    void didUpdate(const Widget&) override {
        Router* r = widgetAs<RouterView>().router;
        if (r != _router) {
            // Must come before _listener is overwritten, as the id belongs to the old router.
            if (_router) _router->removeListener(_listener);
            _router = r;
            if (_router) _listener = _router->addListener([this] { markNeedsBuild(); });
        }
        // A rebuild above the router does not rebuild the page: pages depend
        // on nothing given from above.
        if (_router && _router->generation() != _shownGeneration) showCurrent();
    }

    void performRebuild() override {
        if (_router && _router->generation() != _shownGeneration) showCurrent();
    }

    // The listener and the ticker both capture this, so they go before the pages are taken down.
    void willUnmount() override {
        if (_router) _router->removeListener(_listener);
        _ticker.reset();
        for (auto* slot : {&_leaving, &_current}) {
            if (*slot) {
                (*slot)->unmount();
                slot->reset();
            }
        }
    }

    Size performLayout(const BoxConstraints& c) override {
        Size s = c.biggest();
        for (Element* e : {_leaving.get(), _current.get()}) {
            if (!e) continue;
            // Both pages fill the view at offset zero, which lets paint pass its origin on
            // unchanged.
            e->layout(BoxConstraints::tight(s));
            e->setOffset({0, 0});
        }
        return s;
    }

private:
    void showCurrent() {
        if (!_router) return;
        bool first = !_current;
        // Recorded before the page is built: if a builder calls go(), the generations differ again
        // and the next rebuild shows the newer page.
        _shownGeneration = _router->generation();
        // There is room for one leaving page. Navigating in mid-fade drops the oldest, and the
        // page that was fading in becomes the one underneath.
        if (_leaving) {
            _leaving->unmount();
            _leaving.reset();
        }
        if (_current) {
            // The old page stays on screen for the fade, but it is gone as
            // far as input, focus, rebuilds and state listeners go.
            setSubtreeActive(*_current, false);
            Element* focused = pipelineRef().focused();
            if (focused && !focused->isActive()) pipelineRef().clearFocus();
            _leaving = std::move(_current);
        }
        Widget page = Keyed{std::to_string(_shownGeneration), Page{_router->buildPage()}};
        // _current is empty here, either from the start or after the move, so there is no old page
        // to update in place.
        updateChild(_current, page);
        // The first page has nothing to fade from. Leaving early for a zero transition also keeps
        // a fade from starting with a zero divisor in tick.
        if (first || widgetAs<RouterView>().transition <= Duration::zero()) {
            finishTransition();
            return;
        }
        _progress = 0;
        _startedAt = EventLoop::instance().now();
        if (!_ticker) _ticker = std::make_unique<Ticker>(pipelineRef(), [this](TimePoint now) { tick(now); });
        _ticker->start();
    }

    void tick(TimePoint now) {
        if (!_startedAt) _startedAt = now;
        auto duration = widgetAs<RouterView>().transition;
        // With a transition of 200 ms, a tick 50 ms after the start gives 0.25.
        _progress = std::chrono::duration<float>(now - *_startedAt).count() / std::chrono::duration<float>(duration).count();
        if (_progress >= 1) finishTransition();
        markNeedsPaint();
    }

    // Also reached without a fade, so the ticker may not exist yet, or may still be running from
    // an interrupted one.
    void finishTransition() {
        _progress = 1;
        if (_ticker) _ticker->stop();
        if (_leaving) {
            _leaving->unmount();
            _leaving.reset();
            markNeedsLayout();
        }
    }

    Router* _router = nullptr;
    int _listener = 0;
    std::uint64_t _shownGeneration = 0;
    std::unique_ptr<Element> _current;
    std::unique_ptr<Element> _leaving;
    std::unique_ptr<Ticker> _ticker;
    std::optional<TimePoint> _startedAt;
    float _progress = 1;
};

}  // namespace

std::unique_ptr<Element> makeElement(const RouterView&) { return std::make_unique<RouterViewElement>(); }

}  // namespace ui

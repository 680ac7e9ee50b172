#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/async/clock.h"
#include "ui/core/element.h"
#include "ui/core/widget.h"
#include "ui/export.h"

namespace ui {

// One page of the router: its path and how to build the page, anew each
// time the path is entered.
struct Route {
    std::string path;
    std::function<Widget()> builder;
};

// A fixed table of paths to pages, and which one is shown. There is no
// history: go(path) replaces the page, and the page it replaces is thrown
// away with all its state. The router starts at the first route.
class UI_API Router {
public:
    explicit Router(std::vector<Route> routes);
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Shows the page of `path` in place of the current one (also when it is
    // the same path: the page is built anew). Returns false, and changes
    // nothing, for a path that is not in the table.
    bool go(std::string_view path);
    const std::string& location() const { return _location; }
    // Counts the pages shown so far; every go makes a new one.
    std::uint64_t generation() const { return _generation; }

    Widget buildPage() const;

    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    std::vector<Route> _routes;
    std::string _location;
    std::uint64_t _generation = 0;
    int _nextListener = 1;
    std::vector<std::pair<int, std::function<void()>>> _listeners;
};

// Shows the router's current page, filling its space. A change of page
// cross-fades from the old page to the new one over `transition`; the old
// page takes no input from the moment it is replaced and is destroyed when
// the fade ends.
struct RouterView {
    Router* router = nullptr;
    Duration transition = std::chrono::milliseconds(250);
};

UI_API std::unique_ptr<Element> makeElement(const RouterView&);

// The router whose RouterView shows the page that `context` is in; nullptr
// outside one. Pages navigate through it, so a test can give the shell a
// router of its own.
inline Router* routerOf(const BuildContext& context) {
    const RouterView* view = context.findAncestorWidget<RouterView>();
    return view ? view->router : nullptr;
}

}  // namespace ui

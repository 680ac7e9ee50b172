#pragma once

// How a host program embeds the engine: it describes the application as a
// Project, creates a ViewController at its window's client size, places the
// controller's view in its window, registers plug-ins by name, and offers the
// engine its top-level window's messages. Everything here runs on the UI
// thread, the thread whose message loop drives the engine.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/export.h"
#include "ui/render/dpi.h"

namespace ui {

class Messenger;
class PluginRegistrar;

// What the host tells the engine about the application: the folder that
// holds the application's files (relative paths are taken from the
// executable's folder, never from the current folder), which entry point of
// the application module to run (empty: the default one), and the arguments
// meant for it.
struct Project {
    std::wstring dataRoot;
    std::string entrypoint;
    std::vector<std::string> entrypointArguments;
};

// The engine's view as the host sees it: a hidden window with the child
// style that the host re-parents, moves, shows and focuses.
class UI_API EngineView {
public:
    virtual ~EngineView();
    virtual HWND nativeWindow() const = 0;
};

// The engine: plug-ins, the application module and its frames. Owned by the
// view controller.
class UI_API Engine {
public:
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The registrar for the plug-in `name`; the same one for the same name,
    // created on first request and kept until the engine shuts down.
    PluginRegistrar* pluginRegistrar(std::string_view name);

    // Runs `callback` once after the next frame the engine renders.
    void setNextFrameCallback(std::function<void()> callback);

    // Reads the installed fonts again (after WM_FONTCHANGE).
    void reloadSystemFonts();

    Messenger& messenger();
    const std::vector<std::string>& entrypointArguments() const;

    // The running engine (the one whose application module is loaded), for
    // the application's side of the embedding; nullptr when none runs.
    static Engine* current();

    struct Impl;

private:
    friend class ViewController;
    explicit Engine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

// Owns the engine and its view, created at the host window's client size.
// The application mounts its root widget in the view with ui::runApp
// (ui/view.h); until it does, the view draws no frame, so a host that shows
// its window at the first frame never shows an empty one.
class UI_API ViewController {
public:
    // Always returns a controller. When the engine could not start from the
    // project (the application module is missing or has no such entry) or
    // could not give a view, the controller holds neither engine nor view
    // and "Failed to create view controller." has gone to standard error.
    // Width and height are physical pixels.
    static std::unique_ptr<ViewController> create(int width, int height, const Project& project);
    // The engine without a view, for a host that runs the application with
    // no window at all: the entry runs and the plug-ins, channels and event
    // loop work, but nothing can be mounted or drawn. Fails as create does.
    static std::unique_ptr<ViewController> createWithoutView(const Project& project);
    // Shuts the engine down: plug-ins are released, the view is destroyed.
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const;
    EngineView* view() const;

    // Renders a frame of the view now (when it has something to show).
    void forceRedraw();

    // Offers a message of the host's top-level window to the plug-ins' hooks,
    // in registration order, then to the view: the LRESULT to return when
    // one of them handled it, nothing when the host should handle it.
    std::optional<LRESULT> handleTopLevelWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    struct Impl;

private:
    explicit ViewController(std::unique_ptr<Impl> impl);
    static std::unique_ptr<ViewController> start(const Project& project, bool withView, int width, int height);
    std::unique_ptr<Impl> _impl;
};

// Called once after the host attached a new console and reopened the
// standard streams onto it, so the engine's output goes there too.
UI_API void resyncOutputStreams();

}  // namespace ui

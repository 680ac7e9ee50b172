#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "embedding/widget_view.h"
#include "ui/async/event_loop.h"
#include "ui/channels/messenger.h"
#include "ui/channels/plugin_registrar.h"
#include "ui/embedding.h"
#include "ui/io/process.h"
#include "ui/text/utf8.h"

namespace ui {

namespace {

// The application module's entry when the project names none.
constexpr char kDefaultEntrypoint[] = "ui_app_main";
constexpr wchar_t kApplicationModule[] = L"app.dll";

Engine* runningEngine = nullptr;

void reportFailure() {
    std::fputs("Failed to create view controller.\n", stderr);
    std::fflush(stderr);
}

}  // namespace

EngineView::~EngineView() = default;

struct Engine::Impl {
    Project project;
    embedding::HostedView* view = nullptr;
    // Cleared at shutdown, so that an entry still waiting in the loop does
    // not start the application in an engine that is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Declared before the registrars: plug-ins unregister from it while they
    // are released.
    Messenger messenger;
    std::vector<std::unique_ptr<PluginRegistrar>> registrars;  // in registration order
};

Engine::Engine(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

Engine::~Engine() {
    *_impl->alive = false;
    // Plug-ins go newest first, while the messenger and the view still exist.
    while (!_impl->registrars.empty()) _impl->registrars.pop_back();
    if (runningEngine == this) runningEngine = nullptr;
    if (Messenger::current() == &_impl->messenger) Messenger::setCurrent(nullptr);
}

PluginRegistrar* Engine::pluginRegistrar(std::string_view name) {
    for (auto& registrar : _impl->registrars) {
        if (registrar->name() == name) return registrar.get();
    }
    auto view = _impl->view;
    _impl->registrars.push_back(std::make_unique<PluginRegistrar>(
        std::string(name), _impl->messenger, [view] { return view ? view->nativeWindow() : nullptr; }));
    return _impl->registrars.back().get();
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    if (_impl->view) _impl->view->onNextFrame(std::move(callback));
}

void Engine::reloadSystemFonts() {
    if (_impl->view) _impl->view->reloadSystemFonts();
}

Messenger& Engine::messenger() { return _impl->messenger; }

const std::vector<std::string>& Engine::entrypointArguments() const { return _impl->project.entrypointArguments; }

Engine* Engine::current() { return runningEngine; }

struct ViewController::Impl {
    // The view outlives the engine: plug-ins released by the engine may
    // still act on the view's window.
    std::unique_ptr<embedding::HostedView> view;
    std::unique_ptr<Engine> engine;
};

ViewController::ViewController(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}

ViewController::~ViewController() {
    _impl->engine.reset();
    _impl->view.reset();
}

Engine* ViewController::engine() const { return _impl->engine.get(); }
EngineView* ViewController::view() const { return _impl->view.get(); }

void ViewController::forceRedraw() {
    if (_impl->view) _impl->view->forceRedraw();
}

std::optional<LRESULT> ViewController::handleTopLevelWindowMessage(HWND window, UINT message, WPARAM wparam,
                                                                   LPARAM lparam) {
    if (_impl->engine) {
        for (auto& registrar : _impl->engine->_impl->registrars) {
            if (auto result = registrar->offerTopLevelMessage(window, message, wparam, lparam)) return result;
        }
    }
    if (_impl->view) return _impl->view->handleTopLevelMessage(window, message, wparam, lparam);
    return std::nullopt;
}

std::unique_ptr<ViewController> ViewController::create(int width, int height, const Project& project) {
    return start(project, true, width, height);
}

std::unique_ptr<ViewController> ViewController::createWithoutView(const Project& project) {
    return start(project, false, 0, 0);
}

std::unique_ptr<ViewController> ViewController::start(const Project& project, bool withView, int width, int height) {
    auto impl = std::make_unique<Impl>();
    std::unique_ptr<ViewController> failed(new ViewController(std::make_unique<Impl>()));
    EventLoop::instance();

    // The application module is loaded by its full path; relative roots are
    // taken from the executable's folder, never from the current folder.
    std::filesystem::path root(project.dataRoot);
    if (root.is_relative()) root = std::filesystem::path(toWide(executableFolder())) / root;
    std::filesystem::path modulePath = root / kApplicationModule;
    // Its own imports (the engine, the C++ runtime) come from the
    // executable's folder and the system folder; nothing is looked up in
    // the data folder or along PATH.
    HMODULE module = LoadLibraryExW(modulePath.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
    std::string entryName = project.entrypoint.empty() ? kDefaultEntrypoint : project.entrypoint;
    using Entry = void (*)();
    auto entry = module ? reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, entryName.c_str())))
                        : nullptr;
    if (!entry) {
        // The module stays loaded once loaded: code of it may be referenced
        // by work already posted to the loop. Without an entry it is of no
        // use, so it goes.
        if (module) FreeLibrary(module);
        reportFailure();
        return failed;
    }

    if (withView) impl->view = embedding::WidgetView::create(width, height);
    if (withView && !impl->view) {
        reportFailure();
        return failed;
    }

    auto engineImpl = std::make_unique<Engine::Impl>();
    engineImpl->project = project;
    engineImpl->view = impl->view.get();
    impl->engine.reset(new Engine(std::move(engineImpl)));
    runningEngine = impl->engine.get();
    Messenger::setCurrent(&impl->engine->messenger());

    // The entry runs from the loop, once the host has finished setting up
    // (plug-ins registered, view in place), and never inside this call.
    EventLoop::instance().post([entry, alive = impl->engine->_impl->alive] {
        if (!*alive) return;
        try {
            entry();
        } catch (...) {
            std::fputs("The application's entry point failed.\n", stderr);
        }
    });
    return std::unique_ptr<ViewController>(new ViewController(std::move(impl)));
}

}  // namespace ui

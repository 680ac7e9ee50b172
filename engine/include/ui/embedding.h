#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/export.h"

namespace ui {

// What the host tells the engine about the application: where its files lie
// (the root folder, relative to the executable's folder), which entry point
// of the application module to run (empty: the default one) and the
// arguments for it.
struct Project {
    std::wstring dataRoot;
    std::string entrypoint;
    std::vector<std::string> entrypointArguments;
};

// The engine inside a host window: owns the engine and its view. Created at
// the host window's client size in physical pixels.
class UI_API ViewController {
public:
    // Always returns a controller; when the engine could not start or give a
    // view, the controller holds no view and "Failed to create view
    // controller." has been written to standard error.
    static std::unique_ptr<ViewController> create(int width, int height, const Project& project);
    ~ViewController();

    bool hasView() const;
    HWND viewWindow() const;

    struct Impl;

private:
    explicit ViewController(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui

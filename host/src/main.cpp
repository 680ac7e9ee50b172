#include <windows.h>

#include <objbase.h>

#include <cstdlib>

#include "command_line.h"
#include "console.h"
#include "engine_window.h"
#include "kavro/wizard_window.h"
#include "message_loop.h"
#include "ui/embedding.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Libraries loaded by name from here on come from the system folder
    // only, never from the executable's folder, where a planted copy of a
    // Windows library would otherwise run with the installer's rights.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);

    // ERROR_ACCESS_DENIED: the process shares its parent's console already,
    // as a GUI program started from a prompt does under some systems.
    if (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED) {
        ConnectParentConsole();
    } else if (IsDebuggerPresent()) {
        AttachDebugConsole();
    }

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    ui::Project project{.dataRoot = L"data"};
    project.entrypointArguments = ReadCommandLineArguments();

    if (IsWindowlessRun(project.entrypointArguments)) {
        // A run without a window (the unattended installation or removal,
        // the usage, a refused command line): the same application module
        // runs its own entry for it in an engine without a view, and no
        // window of any kind is created. The application ends the process
        // itself with the run's exit code.
        // Deployment tools run it as SYSTEM, where no one sees a desktop:
        // the system's own boxes (a drive that is not ready, a crash report)
        // must not wait for an answer either. The install script inherits
        // this mode.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        project.entrypoint = "ui_app_unattended_main";
        auto controller = ui::ViewController::createWithoutView(project);
        if (!controller->engine()) return EXIT_FAILURE;
        int exitCode = RunMessageLoop();
        CoUninitialize();
        return exitCode;
    }

    EngineWindow window(project);
    // The window gets its place and its final size from the application,
    // while still hidden; until then it has the wizard's size.
    const std::wstring title(kavro::kWizardWindowTitleWide);
    const ui::Size size{static_cast<float>(kavro::kWizardWindowWidth), static_cast<float>(kavro::kWizardWindowHeight)};
    if (!window.Create(title, {10, 10}, size)) {
        return EXIT_FAILURE;
    }
    window.SetQuitOnDestroy(true);

    // The application ends the process itself, with the outcome's code,
    // when its buttons or a close of the window that it decides on end the
    // wizard. The loop only ends when the window went without it: closed
    // before the application took over closing, or with an application
    // that never does; that is 0.
    int exitCode = RunMessageLoop();

    CoUninitialize();
    return exitCode;
}

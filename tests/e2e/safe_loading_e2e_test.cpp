#include <gtest/gtest.h>
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Windows libraries that are not "known DLLs" and that the program, the
// engine or the system code they call load at run time. A copy of each is
// planted next to the executable.
//
// shcore.dll and version.dll are missing on purpose: Wine has no known
// DLLs, so the load-time imports of its own system libraries (shell32 ->
// shlwapi -> shcore, user32 -> version) are looked up in the program's
// folder before any code of the program runs. On Windows those are known
// DLLs or not imported at all; under Wine a planted copy would be loaded
// whatever the program does.
const wchar_t* const kPlanted[] = {L"dwmapi", L"d2d1", L"dwrite", L"windowscodecs", L"uxtheme", L"dxgi", L"d3d11"};

// The files of the distribution folder that belong in the process.
const wchar_t* const kOwnModules[] = {L"kavro_tunnel.exe",          L"ui_engine.dll",       L"window_control_plugin.dll",
                                      L"screen_info_plugin.dll",    L"libstdc++-6.dll",     L"libgcc_s_seh-1.dll",
                                      L"libwinpthread-1.dll",       L"app.dll"};

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::vector<fs::path> modulesOf(DWORD pid) {
    std::vector<fs::path> paths;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return paths;
    HMODULE modules[1024];
    DWORD needed = 0;
    if (K32EnumProcessModules(process, modules, sizeof(modules), &needed)) {
        for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
            wchar_t path[MAX_PATH] = {};
            if (K32GetModuleFileNameExW(process, modules[i], path, MAX_PATH)) paths.emplace_back(path);
        }
    }
    CloseHandle(process);
    return paths;
}

class PlantedLibraries {
public:
    PlantedLibraries(const fs::path& folder, const std::wstring& program, std::vector<const wchar_t*> preferred)
        : _folder(folder) {
        fs::path marker = e2e::testFolder() / "e2e_fixtures" / "planted_marker.dll";
        for (const wchar_t* name : kPlanted)
            fs::copy_file(marker, folder / (std::wstring(name) + L".dll"), fs::copy_options::overwrite_existing);
        // Wine prefers its own built-in libraries unless told otherwise;
        // this makes it behave like Windows, where a file found first in the
        // search order wins.
        for (const wchar_t* name : preferred) {
            _overrides.push_back(e2e::scopedRegistryString(
                L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides", name, L"native,builtin"));
        }
    }

    std::vector<std::wstring> loaded() const {
        std::vector<std::wstring> names;
        for (const wchar_t* name : kPlanted)
            if (fs::exists(_folder / (std::wstring(name) + L".dll.loaded"))) names.push_back(name);
        return names;
    }

private:
    fs::path _folder;
    std::vector<std::unique_ptr<kavro_test::ScopedRegistryValue>> _overrides;
};

TEST(SafeLoading, PlantedCopiesOfWindowsLibrariesNextToTheProgramNeverLoad) {
    // The control: in a folder of its own, a program that loads dwmapi.dll
    // by name alone picks up the planted copy, so the check below can fail.
    {
        fs::path folder = e2e::tempFolder() / "kavro-e2e-planted-control";
        std::error_code error;
        fs::remove_all(folder, error);
        fs::create_directories(folder);
        fs::copy_file(e2e::testFolder() / "e2e_fixtures" / "planted_probe.exe", folder / "planted_probe.exe");
        fs::copy_file(e2e::testFolder() / "e2e_fixtures" / "planted_marker.dll", folder / "dwmapi.dll");
        auto probeOverride = e2e::scopedRegistryString(
            L"Software\\Wine\\AppDefaults\\planted_probe.exe\\DllOverrides", L"dwmapi", L"native,builtin");
        std::wstring commandLine = L"\"" + (folder / "planted_probe.exe").wstring() + L"\" dwmapi.dll";
        STARTUPINFOW startup{sizeof(startup)};
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                   &startup, &info));
        WaitForSingleObject(info.hProcess, 20000);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        EXPECT_TRUE(fs::exists(folder / "dwmapi.dll.loaded")) << "the planted marker did not load";
        fs::remove_all(folder, error);
    }

    // The program runs its whole start-up, title bar theme (a dark title
    // bar, so that dwmapi.dll is needed) and first frame included, and is
    // closed; nothing planted may have been loaded.
    e2e::DistCopy copy(e2e::tempFolder() / "kavro-e2e-planted");
    PlantedLibraries planted(copy.folder(), L"kavro_tunnel.exe", {std::begin(kPlanted), std::end(kPlanted)});
    kavro_test::ScopedRegistryValue theme{L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                          L"AppsUseLightTheme"};
    theme.setDword(0);
    e2e::Program program({.executable = copy.executable()});
    ASSERT_TRUE(program.started());
    auto [window, prepared] = program.waitUntilPrepared(96);
    EXPECT_TRUE(prepared);

    // While it runs: dwmapi.dll is in the process, from the system folder,
    // and everything taken from the program's own folder is the program's.
    auto modules = modulesOf(program.pid());
    EXPECT_FALSE(modules.empty());
    bool dwmapiFromSystem = false;
    for (const auto& module : modules) {
        std::wstring name = lower(module.filename().wstring());
        if (name == L"dwmapi.dll") dwmapiFromSystem = lower(module.parent_path().wstring()) == lower(e2e::systemFolder().wstring());
        bool inProgramFolder = lower(module.wstring()).rfind(lower(copy.folder().wstring()), 0) == 0;
        if (!inProgramFolder) continue;
        bool own = std::any_of(std::begin(kOwnModules), std::end(kOwnModules),
                               [&](const wchar_t* ownName) { return name == lower(ownName); });
        EXPECT_TRUE(own) << "loaded from the program's folder: " << module;
    }
    EXPECT_TRUE(dwmapiFromSystem) << "dwmapi.dll is not loaded from the system folder";

    if (window) e2e::closeWithAltF4(window);
    EXPECT_EQ(program.waitForExit(), std::optional<DWORD>(1));
    auto loaded = planted.loaded();
    EXPECT_TRUE(loaded.empty()) << "a planted library was loaded: " << fs::path(loaded.front());
}

}  // namespace

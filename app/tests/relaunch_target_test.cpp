#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "relaunch_target.h"
#include "ui/io/process.h"
#include "ui/text/utf8.h"

namespace {

namespace fs = std::filesystem;

// The hand-over elevates the Setup file that started the wizard, and only a
// file that is there, named by its full path; anything else falls back to
// the wizard's own executable.
TEST(RelaunchTarget, NamesTheSetupFileOnlyWhenItIsAnExistingFile) {
    fs::path folder = fs::temp_directory_path() / L"relaunch target \u2019 \u00e9";
    fs::create_directories(folder);
    fs::path setupFile = folder / L"Kavro-Tunnel-Setup.exe";
    std::ofstream(setupFile) << "MZ";
    const std::string self = ui::executablePath();
    struct Case {
        const wchar_t* value;  // null: unset
        std::string expected;
    };
    const std::wstring relative = L"Kavro-Tunnel-Setup.exe";
    const std::wstring missing = (folder / L"missing.exe").wstring();
    const std::wstring asFolder = folder.wstring();
    const std::wstring full = setupFile.wstring();
    const Case cases[] = {
        {nullptr, self},
        {L"", self},
        {full.c_str(), ui::fromWide(full)},
        {missing.c_str(), self},
        {asFolder.c_str(), self},
        {relative.c_str(), self},
    };
    wchar_t previous[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(folder.c_str());  // so that the relative name would be found
    for (const auto& c : cases) {
        SetEnvironmentVariableW(L"KAVRO_SETUP_PATH", c.value);
        EXPECT_EQ(kavro::relaunchTargetPath(), c.expected) << (c.value ? ui::fromWide(c.value) : "unset");
    }
    SetEnvironmentVariableW(L"KAVRO_SETUP_PATH", nullptr);
    SetCurrentDirectoryW(previous);
    fs::remove_all(folder);
}

}  // namespace

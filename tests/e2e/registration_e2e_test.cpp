// What an unattended installation leaves for Apps & features and for
// deployment tools: the entry, the detection values and the uninstaller
// copy, checked in the test prefix's real registry and C:\KavroProxy after
// the real program ran with the stand-in install script; and a newer
// installed version that stops it.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e_environment.h"
#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr wchar_t kEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KavroProxy";
constexpr wchar_t kDetection[] = L"SOFTWARE\\Kavro\\Proxy";
const fs::path kInstallFolder = L"C:\\KavroProxy";

// This test program is 64-bit, so HKLM\SOFTWARE is the 64-bit view here.
void deleteMachineKey(const wchar_t* path) {
    // The contents go first because RegDeleteKeyExW refuses a key that still has subkeys. The
    // results are ignored, since a key that does not exist is already the wanted state.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, 0);
}

// The size is in bytes, not characters. A text that does not fit into 1024 characters with its
// terminator gives nullopt, just like a missing value.
std::optional<std::wstring> machineString(const wchar_t* key, const wchar_t* name) {
    wchar_t data[1024];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

// The optional keeps a missing value apart from a stored 0.
std::optional<DWORD> machineDword(const wchar_t* key, const wchar_t* name) {
    DWORD data = 0, size = sizeof data;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

// The file version in the program's own version record ("3.1.0.2"), read
// from its fixed part, which the product version is made from as well.
std::wstring fileVersionOf(const fs::path& program) {
    // Loading as data maps the file without running any of its code, so reading the version has no
    // side effects. The pointers into the resource are valid only until FreeLibrary, which is why
    // the version is copied into a string first.
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return L"<cannot load>";
    std::wstring version = L"<no version record>";
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16))) {
        const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
        const DWORD size = SizeofResource(module, found);
        // The fixed part follows a header, so it is found by its signature, in steps of 4 because
        // the record aligns its parts to 32 bits. The bound makes sure a whole structure still
        // fits before it is read.
        for (DWORD at = 0; bytes && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
            const auto* fixed = reinterpret_cast<const VS_FIXEDFILEINFO*>(bytes + at);
            if (fixed->dwSignature != 0xFEEF04BD) continue;
            version = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                      std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                      std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
                      std::to_wstring(LOWORD(fixed->dwFileVersionLS));
            break;
        }
    }
    FreeLibrary(module);
    return version;
}

// The relative names of the files under `folder`, with their sizes.
std::set<std::pair<std::wstring, std::uintmax_t>> filesUnder(const fs::path& folder) {
    // Being sorted, two sets compare equal whatever order the folders were listed in. Names and
    // sizes are compared, contents are not.
    std::set<std::pair<std::wstring, std::uintmax_t>> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened yields an empty set instead of an
    // exception.
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file()) files.insert({fs::relative(entry.path(), folder).wstring(), entry.file_size()});
    return files;
}

std::uintmax_t bytesUnder(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& [name, size] : filesUnder(folder)) total += size;
    return total;
}

// Keeps every test independent of what an earlier one left in the registry and on disk. The static
// clean does the machine-wide part, SetUp and TearDown add the temporary folder with the key file.
class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::standIns().clear();
        e2e::standIns().scenario("NET", "");
        clean();
        _folder = e2e::tempFolder() / "registration";
        std::error_code error;
        fs::remove_all(_folder, error);
        fs::create_directories(_folder);
        _keyFile = _folder / "key.txt";
        std::ofstream(_keyFile, std::ios::binary) << "kv-9f3c-77ab-e2e1\r\n";
    }
    // GoogleTest calls this after a failed ASSERT in the test body as well, so a broken test does
    // not leave its entry or folder to the next one.
    void TearDown() override {
        e2e::standIns().scenario("SCRIPT", "");
        clean();
        std::error_code error;
        fs::remove_all(_folder, error);
    }
    static void clean() {
        deleteMachineKey(kEntry);
        deleteMachineKey(kDetection);
        std::error_code error;
        fs::remove_all(kInstallFolder, error);
    }

    struct Outcome {
        // Empty when the program did not start or did not end in time.
        std::optional<DWORD> exitCode;
        std::string output;
    };
    Outcome run(const fs::path& executable, std::vector<std::wstring> arguments) {
        e2e::Program program(e2e::Launch{.executable = executable, .captureStderr = true,
                                         .arguments = std::move(arguments)});
        Outcome outcome;
        if (!program.started()) {
            // ASSERT macros return without a value and so cannot be used in a function that
            // returns one; this records the failure and lets the empty outcome go back.
            ADD_FAILURE() << "the program did not start: error " << program.startError();
            return outcome;
        }
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        // Waits in slices of 50 ms for up to 90 seconds and collects the error output between
        // them.
        while (!outcome.exitCode && std::chrono::steady_clock::now() < deadline) {
            outcome.output += program.stderrText();
            outcome.exitCode = program.waitForExit(50ms);
        }
        // One more read picks up what was written between the last read and the exit.
        outcome.output += program.stderrText();
        return outcome;
    }
    Outcome installQuietly(std::vector<std::wstring> extra = {}) {
        std::vector<std::wstring> arguments{L"/quiet", L"--pbx-domain", L"acme.pbx.kavro.example",
                                            L"--auth-key-file", _keyFile.wstring()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(e2e::distFolder() / "kavro_tunnel.exe", arguments);
    }

    fs::path _folder;
    fs::path _keyFile;
};

TEST_F(Registration, AQuietInstallLeavesTheEntryTheDetectionValuesAndARunnableUninstaller) {
    e2e::standIns().scenario("SCRIPT", "out [OK] Kavro Proxy service is running\nexit 0\n");
    const Outcome outcome = installQuietly();
    ASSERT_EQ(outcome.exitCode, std::optional<DWORD>(0)) << outcome.output;

    // Taken from the tested program itself, so the expectations follow the build's version without
    // being edited.
    const std::wstring version = fileVersionOf(e2e::distFolder() / "kavro_tunnel.exe");
    const std::wstring program = L"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe";
    EXPECT_EQ(machineString(kEntry, L"DisplayName"), L"Kavro Proxy");
    EXPECT_EQ(machineString(kEntry, L"DisplayVersion"), version);
    EXPECT_EQ(machineString(kEntry, L"Publisher"), L"Kavro Networks Ltd.");
    EXPECT_EQ(machineString(kEntry, L"InstallLocation"), L"C:\\KavroProxy");
    EXPECT_EQ(machineString(kEntry, L"DisplayIcon"), program + L",0");
    EXPECT_EQ(machineString(kEntry, L"UninstallString"), L"\"" + program + L"\" /uninstall");
    EXPECT_EQ(machineString(kEntry, L"QuietUninstallString"), L"\"" + program + L"\" /uninstall /quiet");
    EXPECT_EQ(machineDword(kEntry, L"NoModify"), 1u);
    EXPECT_EQ(machineDword(kEntry, L"NoRepair"), 1u);
    // The entry must not have this value at all.
    EXPECT_EQ(machineString(kEntry, L"URLInfoAbout"), std::nullopt);
    // The size is in KiB, rounded up: 2049 bytes give 3072 / 1024 = 3, while 2048 give 3071 / 1024
    // = 2. It covers the whole install folder, not just the uninstaller copy.
    EXPECT_EQ(machineDword(kEntry, L"EstimatedSize"), DWORD((bytesUnder(kInstallFolder) + 1023) / 1024));
    EXPECT_EQ(machineString(kDetection, L"Version"), version);
    EXPECT_EQ(machineString(kDetection, L"InstallLocation"), L"C:\\KavroProxy");

    // The uninstaller is the distribution folder (without anything else that
    // might lie there), and it runs.
    auto expected = filesUnder(e2e::distFolder());
    // Leaves the files the copy should hold: from subfolders only those below "data", from the top
    // level only the program and the DLLs. So "data\a\b.txt" stays, while "notes.txt" and
    // "tools\a.dll" are dropped.
    std::erase_if(expected, [](const auto& file) {
        const fs::path name(file.first);
        return name.has_parent_path() ? name.begin()->wstring() != L"data"
                                      : name != L"kavro_tunnel.exe" && name.extension() != L".dll";
    });
    // Equality works both ways: a missing file fails the test, and so does an extra one.
    EXPECT_EQ(filesUnder(kInstallFolder / "uninstall"), expected);
    // Started from the installed copy, which shows that the copied files are enough for it to run.
    const Outcome usage = run(program, {L"/?"});
    EXPECT_EQ(usage.exitCode, std::optional<DWORD>(0)) << usage.output;
    EXPECT_NE(usage.output.find("/quiet"), std::string::npos) << usage.output;
}

TEST_F(Registration, ANewerInstalledVersionStopsAQuietInstallBeforeAnythingIsStaged) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEntry, 0, nullptr, 0, KEY_WOW64_64KEY | KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const wchar_t newer[] = L"99.0.0.0";
    // The size has to include the terminating null: nine characters, 18 bytes.
    RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(newer), sizeof newer);
    RegCloseKey(key);
    // The script is set to succeed, so a failing exit code cannot come from it.
    e2e::standIns().scenario("SCRIPT", "exit 0\n");

    const Outcome outcome = installQuietly();
    // Must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(outcome.exitCode) << outcome.output;
    EXPECT_EQ(*outcome.exitCode, 1638u) << outcome.output;
    EXPECT_NE(outcome.output.find("Kavro Proxy 99.0.0.0 is installed, which is newer than this Setup"),
              std::string::npos)
        << outcome.output;
    EXPECT_FALSE(fs::exists(kInstallFolder)) << "nothing is staged";
    // Looks for "-File" as an argument of its own in each recorded start; other starts are
    // allowed.
    for (const auto& start : e2e::standIns().starts())
        EXPECT_EQ(std::find(start.begin(), start.end(), "-File"), start.end()) << "the install script never runs";
    EXPECT_EQ(machineString(kEntry, L"DisplayVersion"), newer) << "the newer entry stays";

    // Asked for, the downgrade goes ahead and the entry is this version's.
    const Outcome downgraded = installQuietly({L"--allow-downgrade"});
    ASSERT_EQ(downgraded.exitCode, std::optional<DWORD>(0)) << downgraded.output;
    EXPECT_NE(machineString(kEntry, L"DisplayVersion"), newer);
    EXPECT_TRUE(fs::exists(kInstallFolder / "uninstall" / "kavro_tunnel.exe"));
}

}  // namespace

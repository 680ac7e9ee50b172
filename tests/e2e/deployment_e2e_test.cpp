// The winget manifests in docs/winget describe the program to deployment
// tools: they must name the switches it takes, the exit codes it returns with
// the meaning it gives them, and the Apps & features entry it writes. Each is
// checked here against the real program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_environment.h"
#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kManifests = KAVRO_WINGET_FOLDER;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string trimmed(std::string text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// A YAML value as the manifests write them: plain, or in double quotes.
std::string scalar(std::string text) {
    text = trimmed(std::move(text));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

// The subset of YAML the manifests use: "Key: value" at the top, a map of
// scalars under a key ("Key:" then indented "Name: value" lines), and lists
// of maps ("- Name: value" then indented "Name: value" lines). Comments are
// dropped. Each entry: the path of keys ("InstallerSwitches.Silent",
// "ExpectedReturnCodes[1].ReturnResponse") and the value.
std::map<std::string, std::string> readManifest(const fs::path& file) {
    std::map<std::string, std::string> values;
    std::istringstream lines(readText(file));
    std::string line, section;
    int item = -1;
    while (std::getline(lines, line)) {
        if (const auto hash = line.find(" #"); hash != std::string::npos) line.resize(hash);
        if (trimmed(line).empty() || trimmed(line).front() == '#') continue;
        const std::size_t indent = line.find_first_not_of(' ');
        std::string body = line.substr(indent);
        const bool listItem = body.starts_with("- ");
        if (listItem) body = body.substr(2);
        const auto colon = body.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trimmed(body.substr(0, colon));
        const std::string value = scalar(body.substr(colon + 1));
        if (indent == 0) {
            section = key;
            item = -1;
            if (!value.empty()) values[key] = value;
            continue;
        }
        if (listItem) ++item;
        const std::string path = item >= 0 ? section + "[" + std::to_string(item) + "]." + key : section + "." + key;
        values[path] = value;
    }
    return values;
}

// Runs the program to its end and returns its exit code and everything it
// wrote on its standard streams.
struct Outcome {
    std::optional<DWORD> exitCode;
    std::string output;
};
Outcome run(std::vector<std::wstring> arguments) {
    e2e::Launch launch;
    launch.arguments = std::move(arguments);
    launch.captureStderr = true;
    e2e::Program program(launch);
    Outcome result;
    if (!program.started()) return result;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!result.exitCode && std::chrono::steady_clock::now() < deadline) {
        result.output += program.stderrText();
        result.exitCode = program.waitForExit(50ms);
    }
    result.output += program.stderrText();
    return result;
}

std::wstring wide(const std::string& text) {
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()));
    return out;
}

std::string narrow(const std::wstring& text) {
    std::string out(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr),
                    '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

// The ProductVersion string of the program's version record.
std::string productVersionOf(const fs::path& program) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<std::byte> record(size);
    if (!GetFileVersionInfoW(program.c_str(), 0, size, record.data())) return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) return {};
    return std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." + std::to_string(LOWORD(fixed->dwProductVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwProductVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwProductVersionLS));
}

std::optional<std::string> machineString(const std::wstring& key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return narrow(buffer);
}

// Whether `text` holds `code` as a number of its own, not inside another.
bool listsCode(const std::string& text, const std::string& code) {
    for (auto at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) {
        const bool digitBefore = at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1]));
        const std::size_t end = at + code.size();
        const bool digitAfter = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
        if (!digitBefore && !digitAfter) return true;
    }
    return false;
}

// What each code the program returns means to winget; a code that is not
// here has no response of its own there and must not be declared.
const std::map<std::string, std::string> kResponses = {
    {"87", "invalidParameter"},        {"1602", "cancelledByUser"}, {"1618", "installInProgress"},
    {"1638", "downgrade"},             {"3010", "rebootRequiredToFinish"},
};

TEST(WingetManifest, EveryFileIsForThisBuildsVersion) {
    const std::string version = productVersionOf(e2e::distFolder() / "kavro_tunnel.exe");
    ASSERT_FALSE(version.empty());
    for (const char* name : {"Kavro.KavroProxy.yaml", "Kavro.KavroProxy.installer.yaml",
                             "Kavro.KavroProxy.locale.en-US.yaml"}) {
        SCOPED_TRACE(name);
        const auto manifest = readManifest(kManifests / name);
        EXPECT_EQ(manifest.count("PackageIdentifier") ? manifest.at("PackageIdentifier") : "", "Kavro.KavroProxy");
        EXPECT_EQ(manifest.count("PackageVersion") ? manifest.at("PackageVersion") : "", version);
    }
    const auto installer = readManifest(kManifests / "Kavro.KavroProxy.installer.yaml");
    EXPECT_EQ(installer.at("AppsAndFeaturesEntries[0].DisplayVersion"), version);
    const std::string url = installer.at("Installers[0].InstallerUrl");
    EXPECT_NE(url.find("Kavro-Tunnel-Setup-" + version + ".exe"), std::string::npos) << url;
}

TEST(WingetManifest, SwitchesAndExitCodesAreThoseOfTheProgram) {
    const auto manifest = readManifest(kManifests / "Kavro.KavroProxy.installer.yaml");
    const Outcome usage = run({L"/?"});
    ASSERT_EQ(usage.exitCode, std::optional<DWORD>(0)) << usage.output;

    // Every option a switch passes is one the program's usage offers.
    int switches = 0;
    for (const auto& [path, value] : manifest) {
        if (!path.starts_with("InstallerSwitches.")) continue;
        ++switches;
        std::istringstream words(value);
        for (std::string word; words >> word;) {
            if (!word.starts_with("/") && !word.starts_with("--")) continue;
            EXPECT_NE(usage.output.find(word), std::string::npos) << path << ": " << word << "\n" << usage.output;
        }
    }
    EXPECT_GE(switches, 2) << "Silent and Log at least";

    // Every declared code is one the program says it returns, with the
    // response its meaning has; and every code of the program that has a
    // response of its own is declared.
    std::set<std::string> declared;
    for (int i = 0; manifest.count("ExpectedReturnCodes[" + std::to_string(i) + "].InstallerReturnCode"); ++i) {
        const std::string prefix = "ExpectedReturnCodes[" + std::to_string(i) + "].";
        const std::string code = manifest.at(prefix + "InstallerReturnCode");
        SCOPED_TRACE(code);
        declared.insert(code);
        ASSERT_TRUE(kResponses.count(code)) << "no response of its own in winget";
        EXPECT_EQ(manifest.at(prefix + "ReturnResponse"), kResponses.at(code));
        EXPECT_TRUE(listsCode(usage.output, code)) << "not a code the usage lists\n" << usage.output;
    }
    for (const auto& [code, response] : kResponses) {
        if (listsCode(usage.output, code)) {
            EXPECT_TRUE(declared.count(code)) << code << " (" << response << ") is returned but not declared";
        }
    }
}

TEST(WingetManifest, TheAppsAndFeaturesEntryIsTheOneAnInstallationWrites) {
    const auto manifest = readManifest(kManifests / "Kavro.KavroProxy.installer.yaml");
    const fs::path folder = e2e::tempFolder() / "deployment";
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path keyFile = folder / "key.txt";
    std::ofstream(keyFile, std::ios::binary) << "kv-9f3c-77ab-e2e1\r\n";
    e2e::standIns().clear();
    e2e::standIns().scenario("NET", "");
    e2e::standIns().scenario("SCRIPT", "out [OK] Service KavroProxy is running\nexit 0\n");
    const Outcome installed = run({L"/quiet", L"--pbx-domain", L"acme.pbx.kavro.example", L"--auth-key-file",
                               keyFile.wstring(), L"--log", (folder / "setup.log").wstring()});
    e2e::standIns().scenario("SCRIPT", "");
    fs::remove_all(folder, error);
    ASSERT_EQ(installed.exitCode, std::optional<DWORD>(0)) << installed.output;

    const std::wstring entry = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                               wide(manifest.at("AppsAndFeaturesEntries[0].ProductCode"));
    for (const char* name : {"DisplayName", "Publisher", "DisplayVersion"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(machineString(entry, wide(name).c_str()),
                  std::optional<std::string>(manifest.at(std::string("AppsAndFeaturesEntries[0].") + name)));
    }
    const auto locale = readManifest(kManifests / "Kavro.KavroProxy.locale.en-US.yaml");
    EXPECT_EQ(machineString(entry, L"Publisher"), std::optional<std::string>(locale.at("Publisher")));
    EXPECT_EQ(machineString(entry, L"DisplayName"), std::optional<std::string>(locale.at("PackageName")));
}

}  // namespace

// Kavro-Tunnel-Setup-<version>.exe: the one file a user downloads. It unpacks
// the wizard it carries into a fresh folder that only the right user can
// write, checks every file against the list built into it, runs the wizard
// with this program's own arguments and returns the wizard's exit code.
#include <windows.h>

#include <string>
#include <vector>

#include "setup_core.h"
#include "setup_resources.h"

namespace {

constexpr wchar_t kTitle[] = L"Kavro Tunnel Gateway Setup";

std::span<const std::uint8_t> resource(int id) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return {static_cast<const std::uint8_t*>(data), SizeofResource(nullptr, found)};
}

// Setup's own failures in a run without a window end with the code that
// deployment tools read as a failed installation (ERROR_INSTALL_FAILURE),
// as the wizard's unattended failures do; with a window, with 1 as the
// wizard's.
constexpr int kQuietFailure = 1603;
constexpr int kWindowFailure = 1;

// In a run without a window the message goes to standard error, for the
// tool that started Setup: a message box would wait for a user whom a
// deployment tool running as SYSTEM does not have. Otherwise to a box.
int fail(const setup::Failure& failure, bool quiet) {
    if (quiet) {
        std::wstring line = L"Setup: " + failure.message + L"\r\n";
        int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
        std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        DWORD written = 0;
        if (error && error != INVALID_HANDLE_VALUE)
            WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    } else {
        MessageBoxW(nullptr, failure.message.c_str(), kTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    return quiet ? kQuietFailure : kWindowFailure;
}

// An inheritable duplicate of a standard handle, or null when there is none.
setup::Handle inheritableCopy(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (!handle || handle == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return {};
    return setup::Handle(copy);
}

// Starts the wizard with the same arguments and the same standard handles,
// handing it exactly those and the folder's lock and nothing else.
int runWizard(const setup::UnpackFolder& folder, const std::wstring& commandLine, bool quiet) {
    std::wstring wizard = folder.path + L"\\kavro_tunnel.exe";
    // The arguments are passed on as they were written rather than split
    // and quoted again: whatever rules the wizard splits them by, it sees
    // exactly what it would have seen had it been started itself.
    std::wstring tail = setup::argumentTail(commandLine);
    std::wstring line = L"\"" + wizard + L"\"" + (tail.empty() ? L"" : L" " + tail);

    setup::Handle input = inheritableCopy(STD_INPUT_HANDLE), output = inheritableCopy(STD_OUTPUT_HANDLE),
                  error = inheritableCopy(STD_ERROR_HANDLE);
    std::vector<HANDLE> inherited{folder.lock.get()};
    for (const auto* h : {&input, &output, &error})
        if (*h) inherited.push_back(h->get());

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    GetStartupInfoW(&info.StartupInfo);
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.lpReserved = nullptr;
    info.StartupInfo.lpDesktop = nullptr;
    info.StartupInfo.lpTitle = nullptr;
    info.StartupInfo.cbReserved2 = 0;
    info.StartupInfo.lpReserved2 = nullptr;
    // The show command and window placement a shortcut gave Setup reach the
    // wizard's window; the rest of what Setup was started with is its own.
    info.StartupInfo.dwFlags &= STARTF_USESHOWWINDOW | STARTF_USESIZE | STARTF_USEPOSITION | STARTF_FORCEOFFFEEDBACK;
    if (input || output || error) {
        info.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = input.get();
        info.StartupInfo.hStdOutput = output.get();
        info.StartupInfo.hStdError = error.get();
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::uint8_t> storage(size);
    info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &size) ||
        !UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return fail({L"Setup could not prepare the wizard's start."}, quiet);

    // The wizard's hand-over elevates this file, the one the user started,
    // rather than its own unpacked copy.
    std::vector<wchar_t> environment = setup::environmentWith(L"KAVRO_SETUP_PATH", setup::ownPath());
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(wizard.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, environment.data(),
                                  nullptr, &info.StartupInfo, &process);
    DWORD startError = GetLastError();
    DeleteProcThreadAttributeList(info.lpAttributeList);
    if (!started)
        return fail({L"Setup could not start the wizard (error " + std::to_wstring(startError) + L")."}, quiet);
    CloseHandle(process.hThread);
    setup::Handle wizardProcess(process.hProcess);
    WaitForSingleObject(wizardProcess.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(wizardProcess.get(), &code);
    return static_cast<int>(code);
}

int run() {
    // Everything loaded from here on comes from System32 only, never from
    // the folder Setup was downloaded to.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const std::wstring commandLine = GetCommandLineW();
    const bool quiet = setup::asksForQuiet(commandLine);

    const bool elevated = setup::runsElevated();
    const std::wstring root = setup::unpackRoot(elevated);
    setup::removeStaleFolders(root, elevated);

    auto cabinet = resource(SETUP_CABINET_RESOURCE);
    auto list = resource(SETUP_HASH_LIST_RESOURCE);
    auto hashes = setup::parseHashList(
        std::string_view(reinterpret_cast<const char*>(list.data()), list.size()));
    if (cabinet.empty() || !hashes)
        return fail({L"Setup is damaged: it carries no files. Download Setup again."}, quiet);

    setup::Failure failure;
    auto folder = setup::createUnpackFolder(root, elevated, failure);
    if (!folder) return fail(failure, quiet);
    int code = 0;
    {
        auto pinned = setup::unpackAndVerify(cabinet, *hashes, folder->path, failure);
        code = pinned ? runWizard(*folder, commandLine, quiet) : fail(failure, quiet);
    }
    // The wizard is gone and so are its handles on the folder; a file that
    // the system still holds for a moment is given a little time.
    folder->folder.reset();
    folder->lock.reset();
    for (int attempt = 0; attempt < 20 && !setup::removeTree(folder->path); ++attempt) Sleep(100);
    return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run(); }

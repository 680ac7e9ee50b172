#pragma once

// Helpers shared by the engine's I/O tests.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "ui/async/event_loop.h"
#include "ui/async/task.h"
#include "ui/io/process.h"
#include "ui/io/text.h"

namespace iotest {

// The event loop belongs to the first thread that asks for it. Ask on the
// main thread before any test can start background work that would ask
// first from an engine thread.
inline const bool loopCreatedOnMainThread = (ui::EventLoop::instance(), true);

// Runs the event loop until `task` has finished (real time, bounded) and
// returns its result.
template <class T>
T finish(ui::Task<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    EXPECT_TRUE(ui::EventLoop::instance().runUntil([&] { return task.done(); }, limit)) << "task did not finish";
    if (!task.done()) std::abort();  // nothing sensible can follow
    return task.result();
}
template <class T>
T finish(ui::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return finish(task, limit);
}

// The scenario-driven child program built next to the test programs.
inline std::string standIn() { return ui::executableFolder() + "\\doubles\\stand_in.exe"; }

// A fresh folder under the temporary folder, removed with its files at the end.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path_ = ui::fromWide(base) + "kavro-io-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter()++);
        CreateDirectoryW(ui::toWide(path_).c_str(), nullptr);
    }
    ~TempFolder() { removeTree(ui::toWide(path_)); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    static void removeTree(const std::wstring& dir) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                std::wstring full = dir + L"\\" + name;
                bool isDir = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                bool isLink = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (isDir && !isLink) removeTree(full);
                else if (isDir) RemoveDirectoryW(full.c_str());
                else DeleteFileW(full.c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(dir.c_str());
    }
    std::string path_;
};

inline std::string readAll(const std::string& path) {
    HANDLE h = CreateFileW(ui::toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(h);
    return out;
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(ui::toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

}  // namespace iotest

#pragma once

// File helpers for tests that set up and inspect real files: whole-file
// reads and writes through plain Win32 calls (so that a test does not check
// the engine's file code with itself), and temporary folders removed with
// everything in them.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ui/text/utf8.h"

namespace kavro_test {

// The whole file, or "<missing>" when it cannot be opened. Other processes
// may hold the file open for writing meanwhile.
inline std::string readFileBytes(const std::string& path) {
    HANDLE h = CreateFileW(ui::toWide(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(h);
    return out;
}

// Creates or replaces the file with `bytes`, creating its missing folders
// below the drive first.
inline void writeFileBytes(const std::string& path, const std::string& bytes) {
    for (std::size_t i = 3; i < path.size(); ++i)
        if (path[i] == '\\') CreateDirectoryW(ui::toWide(path.substr(0, i)).c_str(), nullptr);
    HANDLE h = CreateFileW(ui::toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// Adds `bytes` at the end of the file, creating it when it is missing.
inline void appendFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(ui::toWide(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// Removes the folder and everything in it, read-only files included. A link
// inside is removed itself; what it points to is left alone.
inline void removeTree(const std::string& dir) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(ui::toWide(dir + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = ui::fromWide(data.cFileName);
            if (name == "." || name == "..") continue;
            const std::string full = dir + "\\" + name;
            const std::wstring wide = ui::toWide(full);
            const bool isDir = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            const bool isLink = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
            SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (isDir && !isLink) removeTree(full);
            else if (isDir) RemoveDirectoryW(wide.c_str());
            else DeleteFileW(wide.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(ui::toWide(dir).c_str());
}

inline bool exists(const std::string& path) {
    return GetFileAttributesW(ui::toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A fresh folder under the temporary folder, removed with its files at the
// end. Its name is unique to this process and run.
class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        static int counter = 0;
        _path = ui::fromWide(base) + "kavro-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64()) + "-" + std::to_string(counter++);
        CreateDirectoryW(ui::toWide(_path).c_str(), nullptr);
    }
    ~TempFolder() { removeTree(_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return _path; }
    std::string operator/(const std::string& name) const { return _path + "\\" + name; }

private:
    std::string _path;
};

}  // namespace kavro_test

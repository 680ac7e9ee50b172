#pragma once

// Helpers for the install service's tests: the real stand-in programs at the
// system paths inside the test Wine prefix, scenario files, the real
// C:\KavroProxy, and a loop driver for the manual clock.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/installer/domain/install_state.h"
#include "file_support.h"
#include "ui/async/event_loop.h"
#include "ui/async/stream.h"
#include "ui/async/task.h"
#include "ui/io/process.h"
#include "ui/text/utf8.h"

namespace kavro::installtest {

// The event loop belongs to the first thread that asks; make that the main
// thread before any background work could ask first.
inline const bool loopCreatedOnMainThread = (ui::EventLoop::instance(), true);

inline std::wstring w(const std::string& s) { return ui::toWide(s); }

using kavro_test::appendFileBytes;
using kavro_test::exists;
using kavro_test::readFileBytes;
using kavro_test::removeTree;
using kavro_test::TempFolder;
using kavro_test::writeFileBytes;

// Puts the stand-in program at a Windows program's real path in the test
// prefix (or, with `Mode::absent`, takes the program away), and puts back
// what was there when destroyed. Doubles of one program nest: each keeps
// what it replaced under a name of its own level. A level-0 copy found at
// the start is the original left behind by a test run that crashed, and is
// put back first.
class SystemProgramDouble {
public:
    enum class Mode { standIn, absent };

    explicit SystemProgramDouble(ui::SystemProgram program, Mode mode = Mode::standIn)
        : _path(ui::systemProgramPath(program)), _level(depth(_path)++) {
        _saved = _path + ".kavro-saved-" + std::to_string(_level);
        if (_level == 0 && exists(_saved)) {
            DeleteFileW(w(_path).c_str());
            MoveFileW(w(_saved).c_str(), w(_path).c_str());
        }
        if (exists(_path)) {
            EXPECT_TRUE(MoveFileW(w(_path).c_str(), w(_saved).c_str())) << "cannot move " << _path;
        }
        if (mode == Mode::standIn) {
            const std::string standIn = ui::executableFolder() + "\\doubles\\stand_in.exe";
            EXPECT_TRUE(CopyFileW(w(standIn).c_str(), w(_path).c_str(), FALSE)) << "cannot install " << _path;
            preferNative(true);
        }
    }
    ~SystemProgramDouble() {
        if (_nativeOverride) preferNative(false);
        DeleteFileW(w(_path).c_str());
        if (exists(_saved)) MoveFileW(w(_saved).c_str(), w(_path).c_str());
        --depth(_path);
    }
    SystemProgramDouble(const SystemProgramDouble&) = delete;
    SystemProgramDouble& operator=(const SystemProgramDouble&) = delete;

private:
    // Wine runs its own built-in copy of a program that sits directly in the
    // system folder (taskkill.exe, net.exe) whatever file is there, unless
    // its DLL overrides say "native". Windows has no such key.
    void preferNative(bool on) {
        const std::string name = _path.substr(_path.find_last_of('\\') + 1);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        if (on) {
            wchar_t previous[64];
            DWORD size = sizeof previous, type = 0;
            if (RegQueryValueExW(key, w(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(previous), &size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ)
                _previousOverride = std::wstring(previous, size / sizeof(wchar_t) - 1);
            const wchar_t native[] = L"native";
            _nativeOverride = RegSetValueExW(key, w(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(native),
                                             sizeof native) == ERROR_SUCCESS;
        } else if (_previousOverride) {
            RegSetValueExW(key, w(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(_previousOverride->c_str()),
                           static_cast<DWORD>((_previousOverride->size() + 1) * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(key, w(name).c_str());
        }
        RegCloseKey(key);
    }

    static int& depth(const std::string& path) {
        static std::map<std::string, int> depths;
        return depths[path];
    }
    std::string _path, _saved;
    int _level;
    bool _nativeOverride = false;
    std::optional<std::wstring> _previousOverride;
};

// Sets an environment variable of this process (inherited by the stand-ins)
// for the life of the object, and puts the earlier value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : _name(std::move(name)) {
        wchar_t buffer[32768];
        DWORD n = GetEnvironmentVariableW(w(_name).c_str(), buffer, 32768);
        if (n > 0 && n < 32768) _previous = std::wstring(buffer, n);
        SetEnvironmentVariableW(w(_name).c_str(), w(value).c_str());
    }
    ~ScopedEnv() { SetEnvironmentVariableW(w(_name).c_str(), _previous ? _previous->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    static std::string get(const std::string& name) {
        wchar_t buffer[32768];
        DWORD n = GetEnvironmentVariableW(w(name).c_str(), buffer, 32768);
        return n > 0 && n < 32768 ? ui::fromWide(std::wstring_view(buffer, n)) : std::string();
    }

private:
    std::string _name;
    std::optional<std::wstring> _previous;
};

// A scenario file for the stand-in, named by KAVRO_DOUBLE_<role>.
class Scenario {
public:
    Scenario(const TempFolder& folder, const std::string& role, const std::vector<std::string>& commands)
        : _path(folder / ("scenario-" + role + ".txt")), _env("KAVRO_DOUBLE_" + role, _path) {
        std::string text;
        for (const auto& c : commands) text += c + "\n";
        writeFileBytes(_path, text);
    }

private:
    std::string _path;
    ScopedEnv _env;
};

// The argument vectors the stand-ins received, one entry per start:
// the program name first.
inline std::vector<std::vector<std::string>> readRecord(const std::string& path) {
    std::vector<std::vector<std::string>> starts;
    std::string text = readFileBytes(path);
    if (text == "<missing>") return starts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (;;) {
            std::size_t tab = line.find('\t', at);
            std::string field = line.substr(at, tab - at);
            if (fields.empty()) {
                fields.push_back(field);
            } else {
                std::string decoded;
                for (std::size_t i = 0; i + 1 < field.size(); i += 2)
                    decoded.push_back(static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16)));
                fields.push_back(decoded);
            }
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        starts.push_back(fields);
    }
    return starts;
}

// A named event shared with a stand-in ("wait NAME" / "signal NAME").
class NamedEvent {
public:
    explicit NamedEvent(std::string name)
        : _name(name + "-" + std::to_string(GetCurrentProcessId())),
          _handle(CreateEventW(nullptr, FALSE, FALSE, w(_name).c_str())) {}
    ~NamedEvent() { CloseHandle(_handle); }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    const std::string& name() const { return _name; }
    void set() { SetEvent(_handle); }
    // Waits in real time while the event loop keeps running.
    bool waitFor(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return ui::EventLoop::instance().runUntil([this] { return WaitForSingleObject(_handle, 0) == WAIT_OBJECT_0; },
                                                  limit);
    }

private:
    std::string _name;
    HANDLE _handle;
};

// Collects a run's events until its stream ends.
inline ui::Task<std::vector<InstallEvent>> collect(ui::Stream<InstallEvent> stream, std::vector<InstallEvent>* live) {
    std::vector<InstallEvent> all;
    for (;;) {
        auto event = co_await stream.next();
        if (!event) break;
        if (live) live->push_back(*event);
        all.push_back(std::move(*event));
    }
    co_return all;
}

// Runs the loop until `done` answers true, moving the manual clock on by
// `step` after every `slice` of real time that ended without it. Fake time
// then passes about step/slice times faster than real time, and real
// processes get real time to do their work.
inline bool drive(ui::ManualClock& clock, const std::function<bool()>& done, ui::Duration step,
                  std::chrono::milliseconds slice = std::chrono::milliseconds(100),
                  std::chrono::seconds limit = std::chrono::seconds(90)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ui::EventLoop::instance().runUntil(done, slice)) return true;
        clock.advance(step);
    }
    return done();
}

inline std::vector<std::string> outputLines(const std::vector<InstallEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& e : events)
        if (auto* line = std::get_if<InstallOutputLine>(&e)) lines.push_back(line->line);
    return lines;
}

}  // namespace kavro::installtest

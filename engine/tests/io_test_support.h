#pragma once

// Helpers shared by the engine's I/O tests.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "file_support.h"
#include "ui/async/event_loop.h"
#include "ui/async/task.h"
#include "ui/io/process.h"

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

// Temporary folders and whole-file reads and writes through plain Win32
// calls, shared with the other test programs.
using kavro_test::TempFolder;
inline std::string readAll(const std::string& path) { return kavro_test::readFileBytes(path); }
inline void writeAll(const std::string& path, const std::string& bytes) { kavro_test::writeFileBytes(path, bytes); }

}  // namespace iotest

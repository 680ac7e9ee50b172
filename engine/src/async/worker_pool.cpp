#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ui/async/background.h"
#include "ui/async/task.h"

namespace ui::detail {
namespace {

// Engine-owned threads for blocking waits. A job may block for a long time
// (a pipe read lasts as long as its child process), so the pool never makes a
// job wait for another: it adds a thread whenever none is idle. Idle threads
// stay for reuse. The threads are detached; the process may end while some
// still block in the operating system.
class WorkerPool {
public:
    void submit(std::function<void()> job) {
        std::unique_lock lock(_mutex);
        _jobs.push_back(std::move(job));
        // Every queued job needs an idle thread of its own; a job that waited
        // for another could wait for ever (two pipe readers of one child).
        if (_jobs.size() > _idle) {
            std::thread([this] { work(); }).detach();
        } else {
            _ready.notify_one();
        }
    }

private:
    void work() {
        std::unique_lock lock(_mutex);
        for (;;) {
            ++_idle;
            _ready.wait(lock, [this] { return !_jobs.empty(); });
            --_idle;
            auto job = std::move(_jobs.front());
            _jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<std::function<void()>> _jobs;
    std::size_t _idle = 0;
};

}  // namespace

void runOnWorker(std::function<void()> job) {
    static WorkerPool* pool = new WorkerPool();  // lives as long as the process
    pool->submit(std::move(job));
}

std::atomic<long>& taskFrameCounter() {
    static std::atomic<long> count{0};
    return count;
}

void failDetachedTask(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ui::Task: unhandled exception in a detached task: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ui::Task: unhandled exception in a detached task\n");
    }
    std::fflush(stderr);
    std::terminate();
}

}  // namespace ui::detail

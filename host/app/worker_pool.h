// The run time of the page commands that do not run on the main thread: a
// fixed pool of worker threads. The media, sign-in and session commands
// share a pool of several threads, since media commands block their worker
// while FFmpeg runs; the project-store commands get a pool of one thread,
// so they run one after another in the order the page sent them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::app {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();  // drops the queued tasks, then waits for the running ones

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queued behind the earlier tasks; dropped once the pool is stopping.
    void spawn(std::function<void()> task);

    // For the exit: drops the queued tasks, refuses new ones and waits for
    // the running ones until the deadline. True when every worker ended;
    // otherwise the workers still running are let go, and the caller must
    // end the process without running static destructors.
    bool stop(std::chrono::steady_clock::time_point deadline);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    unsigned running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace qv::app

/*
 * Runs queued tasks on a fixed set of threads. A worker takes the front task under the mutex,
 * counts itself in running_ and runs the task unlocked. Stopping empties the queue and waits for
 * running_ to reach zero.
 */
#include "app/worker_pool.h"

namespace qv::app {

WorkerPool::WorkerPool(unsigned threads) {
    // With no worker, queued tasks would never run.
    if (threads == 0) threads = 1;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(std::chrono::steady_clock::time_point::max()); }

void WorkerPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
}

bool WorkerPool::stop(std::chrono::steady_clock::time_point deadline) {
    std::deque<std::function<void()>> dropped;
    bool ended = false;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        ready_.notify_all();
        ended = idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
    }
    // The dropped tasks own their requests; they go outside the lock.
    dropped.clear();
    for (std::thread& thread : threads_) {
        if (!thread.joinable()) continue;
        // Once running_ is zero a worker only has to leave its loop, so this join is short.
        if (ended) thread.join();
        else thread.detach();
    }
    return ended;
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Woken with nothing queued means the pool is stopping, so the worker ends.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
            // Counted under the same lock as the pop, so stop never misses a task that was taken
            // but has not begun.
            ++running_;
        }
        task();
        // Whatever the task captured is destroyed while it still counts as running, so stop cannot
        // return true before that.
        task = nullptr;
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
}

}  // namespace qv::app

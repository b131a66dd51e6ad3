#include "shell/gio_pool.h"

#include <gio/gio.h>

namespace qv::shell {

namespace {

struct PoolJob {
    std::function<void()> work;
    std::function<void()> done;
};

}  // namespace

void run_in_gio_pool(std::function<void()> work, std::function<void()> done) {
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* job = static_cast<PoolJob*>(g_task_get_task_data(G_TASK(result)));
            job->done();
            // What the two hold goes here, on the asking thread: the pool
            // thread may be the one that drops the task last.
            job->work = nullptr;
            job->done = nullptr;
        },
        nullptr);
    g_task_set_task_data(task, new PoolJob{std::move(work), std::move(done)},
                         [](gpointer job) { delete static_cast<PoolJob*>(job); });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer job, GCancellable*) {
        static_cast<PoolJob*>(job)->work();
        g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
}

}  // namespace qv::shell

#include "media/process_run.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>

extern char** environ;

namespace qv::media {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

int make_pipe(Pipe& pipe) {
    int fds[2];
    // Close-on-exec, so a child started by another thread at the same time
    // does not inherit our write end and hold the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.read_end.reset(fds[0]);
    pipe.write_end.reset(fds[1]);
    return 0;
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// Reads both pipes until both report end of file or the deadline passes.
bool drain(Fd& out, Fd& err, ProcessOutput& output, Clock::time_point deadline) {
    char buffer[65536];
    while (out.get() >= 0 || err.get() >= 0) {
        pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
        int timeout = remaining_ms(deadline);
        if (timeout == 0) return false;
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0) return false;
        Fd* ends[2] = {&out, &err};
        std::string* sinks[2] = {&output.stdout_bytes, &output.stderr_bytes};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ends[i]->reset();
            }
        }
    }
    return true;
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The children run_process waits for, by pidfd, with the stamp of the work
// that started them: a signal through a pidfd reaches that child even when
// its pid has been reaped and reused since.
struct RunningChildren {
    std::mutex mutex;
    std::map<int, std::optional<AnalysisStamp>> pidfds;
    bool stopped = false;
    AnalysisStamp analysis_cancels = 0;
};

RunningChildren& running_children() {
    static RunningChildren children;
    return children;
}

bool send_kill(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0; }

bool is_older(const std::optional<AnalysisStamp>& stamp, const RunningChildren& children) {
    return stamp && *stamp < children.analysis_cancels;
}

// Why work with this stamp must not run on, if it must not; the exit wins
// over a cancel. Called under the children's lock.
std::optional<ProcessRun::Outcome> halt_of(const std::optional<AnalysisStamp>& stamp,
                                           const RunningChildren& children) {
    if (children.stopped) return ProcessRun::Outcome::stopped;
    if (is_older(stamp, children)) return ProcessRun::Outcome::cancelled;
    return std::nullopt;
}

thread_local std::optional<AnalysisStamp> thread_stamp;

// Waits for the child to end, at most until the deadline, and gives its
// exit code. A child that has closed its outputs usually ends at once; one
// that keeps running is caught by the deadline instead of blocking the
// worker.
std::optional<int> wait_until(pid_t pid, const Fd& pidfd, Clock::time_point deadline, std::int64_t& peak_kib) {
    // A pidfd turns the wait into a poll with a timeout; on kernels without
    // it the loop falls back to short sleeps.
    for (;;) {
        int status = 0;
        rusage usage{};
        pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            peak_kib = usage.ru_maxrss;
            return exit_code_of(status);
        }
        // Reaped by someone else (a host that ignores SIGCHLD): the status
        // is lost, and an unknown status must not read as success.
        if (done < 0 && errno != EINTR) return -1;
        int timeout = remaining_ms(deadline);
        if (timeout == 0) return std::nullopt;
        if (pidfd.get() >= 0) {
            pollfd fd{pidfd.get(), POLLIN, 0};
            ::poll(&fd, 1, timeout);
        } else {
            ::usleep(1000);
        }
    }
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Closes every descriptor from `from` on but `keep`; in a forked child,
// so by system calls alone.
void close_from_but(int from, int keep) {
    if (keep >= from) {
        if (keep > from && ::syscall(SYS_close_range, from, keep - 1, 0) != 0) {
            for (int fd = from; fd < keep; ++fd) ::close(fd);
        }
        from = keep + 1;
    }
    if (::syscall(SYS_close_range, from, ~0u, 0) != 0) {
        for (int fd = from; fd < 65536; ++fd) ::close(fd);
    }
}

// posix_spawn cannot set a resource limit in the child: this starts the
// child as the spawn in run_process does (standard input from /dev/null,
// both outputs into the pipes, nothing else inherited, SIGPIPE at its
// default, no signal blocked) and sets the address space between fork and
// exec. A failed exec is reported back through a close-on-exec pipe, so
// the caller sees the same start error the spawn would give.
int fork_with_address_space(const char* program, char* const argv[], int out_fd, int err_fd,
                            std::uint64_t address_space, pid_t& pid) {
    Pipe report;
    if (int failed = make_pipe(report)) return failed;
    const rlimit limit{static_cast<rlim_t>(address_space), static_cast<rlim_t>(address_space)};
    sigset_t all, before, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Blocked across the fork, so no handler of the host runs in the child.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid = ::fork();
    if (pid == 0) {
        const int report_fd = report.write_end.get();
        const int input = ::open("/dev/null", O_RDONLY);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
            ::dup2(err_fd, STDERR_FILENO) < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            const int failed = errno;
            (void)!::write(report_fd, &failed, sizeof failed);
            ::_exit(127);
        }
        close_from_but(STDERR_FILENO + 1, report_fd);
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &default_action, nullptr);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program, argv, environ);
        const int failed = errno;
        (void)!::write(report_fd, &failed, sizeof failed);
        ::_exit(127);
    }
    const int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    report.write_end.reset();
    if (pid < 0) return fork_errno;
    int exec_errno = 0;
    ssize_t n;
    while ((n = ::read(report.read_end.get(), &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof exec_errno)) return 0;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exec_errno;
}

}  // namespace

ProcessRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds time_limit) {
    return run_process(program, args, ProcessLimits{time_limit, std::nullopt});
}

ProcessRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProcessLimits& limits) {
    ProcessRun run;
    const Clock::time_point deadline = Clock::now() + limits.time;

    Pipe out, err;
    run.start_errno = make_pipe(out);
    if (run.start_errno == 0) run.start_errno = make_pipe(err);
    if (run.start_errno != 0) return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // A host that ignores SIGPIPE or blocks signals must not pass that on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> arg_copies = args;
    for (std::string& arg : arg_copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Started and registered under one lock, so a stop or a cancel either
    // refuses the start or sees the child.
    const std::optional<AnalysisStamp> stamp = thread_stamp;
    RunningChildren& children = running_children();
    std::unique_lock lock(children.mutex);
    const std::optional<ProcessRun::Outcome> refused = halt_of(stamp, children);
    pid_t pid = 0;
    int rc = refused ? ECANCELED
             : limits.address_space_bytes
                 ? fork_with_address_space(program.c_str(), argv.data(), out.write_end.get(), err.write_end.get(),
                                           *limits.address_space_bytes, pid)
                 : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    out.write_end.reset();
    err.write_end.reset();
    if (rc != 0) {
        if (refused) run.outcome = *refused;
        run.start_errno = rc;
        return run;
    }
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.get() >= 0) children.pidfds.emplace(pidfd.get(), stamp);
    lock.unlock();

    std::optional<int> exit_code;
    if (drain(out.read_end, err.read_end, run.output, deadline)) exit_code = wait_until(pid, pidfd, deadline, run.output.peak_memory_kib);
    if (!exit_code) kill_and_reap(pid);

    lock.lock();
    children.pidfds.erase(pidfd.get());
    const std::optional<ProcessRun::Outcome> halted = halt_of(stamp, children);
    lock.unlock();

    if (halted) run.outcome = *halted;
    else if (!exit_code) run.outcome = ProcessRun::Outcome::timed_out;
    else run.outcome = ProcessRun::Outcome::finished;
    if (exit_code) run.output.exit_code = *exit_code;
    return run;
}

void stop_all_processes() {
    RunningChildren& children = running_children();
    std::lock_guard lock(children.mutex);
    children.stopped = true;
    for (const auto& [pidfd, stamp] : children.pidfds) send_kill(pidfd);
}

AnalysisStamp current_analysis_stamp() {
    RunningChildren& children = running_children();
    std::lock_guard lock(children.mutex);
    return children.analysis_cancels;
}

bool analysis_cancelled_since(AnalysisStamp stamp) {
    RunningChildren& children = running_children();
    std::lock_guard lock(children.mutex);
    return is_older(stamp, children);
}

void cancel_analysis_runs() {
    RunningChildren& children = running_children();
    std::lock_guard lock(children.mutex);
    ++children.analysis_cancels;
    for (const auto& [pidfd, stamp] : children.pidfds) {
        if (is_older(stamp, children)) send_kill(pidfd);
    }
}

AnalysisStampScope::AnalysisStampScope(std::optional<AnalysisStamp> stamp) : outer_(thread_stamp) {
    thread_stamp = stamp;
}

AnalysisStampScope::~AnalysisStampScope() { thread_stamp = outer_; }

std::optional<AnalysisStamp> AnalysisStampScope::current() { return thread_stamp; }

}  // namespace qv::media

/*
 * Forks a child for each call, puts one restriction on it, runs the caller's function there and
 * carries the returned string back through a pipe. A seccomp filter cannot be taken off again, so
 * the restriction is applied after the fork and the test process itself stays unrestricted. The
 * child reports trouble through its exit status, which the parent turns into an exception.
 */
#include "projects/testing/restricted_child.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <stdexcept>

namespace qv::projects::testing {

namespace {

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
constexpr unsigned kRenameCall = __NR_rename;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
constexpr unsigned kRenameCall = __NR_renameat;  // aarch64 has no plain rename
#else
#error "refused_rename: add this architecture's audit value"
#endif

// Calls of another architecture pass first, since their numbers mean something else; then the call
// number is compared. Jump operands count the instructions to skip: a match on kRenameCall skips
// 3, past both other tests and the allow, and lands on the EACCES return. Adding or removing an
// instruction means recounting them.
void refuse_renames() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kRenameCall, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        ::_exit(3);
    }
}

std::string run_in_child(const std::function<void()>& restrict, const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(pipe_fds[0]);
        restrict();
        const std::string result = body();
        ssize_t written = ::write(pipe_fds[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 4);
    }
    ::close(pipe_fds[1]);
    // Reading to the end comes before waitpid: a child with more output than the pipe holds would
    // otherwise block in write while the parent waits for it. The end shows only because the
    // parent closed its own write end.
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the restricted child failed");
    }
    return result;
}

}  // namespace

std::string run_with_renames_refused(const std::function<std::string()>& body) {
    return run_in_child(refuse_renames, body);
}

std::string run_with_file_size_limit(std::uint64_t max_bytes, const std::function<std::string()>& body) {
    return run_in_child(
        [max_bytes] {
            // Without the signal ignored, the first write past the limit
            // kills the process instead of failing.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{max_bytes, max_bytes};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        },
        body);
}

}  // namespace qv::projects::testing

/*
 * Installs a downloaded Debian package in one of two ways. install_update checks the package and
 * the target, then compares the target's resolved path with the packaged location: a match hands
 * the file to dpkg in a child process, anything else has the program's bytes extracted from the
 * package and renamed over the target. Both ways block until done and report failure as a Status
 * under one common prefix.
 */
#include "shell/updater/linux_install.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/files.h"
#include "common/log.h"
#include "shell/updater/debian_package.h"

extern char** environ;

namespace qv::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* install_failed = "failed to install the update";

// Text for the log and for errors only; the child receives the separate arguments, so a space in a
// path does no harm there.
std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
    return text;
}

Status run_package_manager(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers borrow from argv, which must stay unchanged until the spawn returns; the list
    // needs its closing null.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    log_line("installing the update: " + joined(argv));
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns the error number itself, so the message uses rc and
    // not errno.
    if (int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0) {
        return wrap_error(install_failed, "could not start " + argv[0] + ": " + os_error_text(rc));
    }
    int status = 0;
    // A signal can interrupt the wait without the child having ended, so EINTR waits again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return wrap_error(install_failed, os_error_text(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok_status();
    const std::string outcome = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                                  : "was ended by signal " + std::to_string(WTERMSIG(status));
    return wrap_error(install_failed, joined(argv) + " " + outcome);
}

// Resolving links first lets a start through a link to the packaged program count as packaged. If
// resolving fails the path comes back empty, which doesn't match.
bool is_packaged_program(const fs::path& target) {
    std::error_code ec;
    return fs::weakly_canonical(target, ec) == fs::path(packaged_program_path);
}

}  // namespace

std::vector<std::string> package_install_command(const fs::path& package, bool as_root) {
    std::vector<std::string> argv = {"dpkg", "-i", package.string()};
    if (!as_root) argv.insert(argv.begin(), "pkexec");
    return argv;
}

Status replace_program_from_package(const fs::path& package, const fs::path& program) {
    // Archive entries are looked up without the leading slash: "usr/lib/quorvalent/quorvalent".
    const std::string entry = fs::path(packaged_program_path).relative_path().string();
    auto bytes = read_package_file(package, entry);
    if (!bytes) return wrap_error(install_failed, bytes.message());

    struct stat current {};
    // Only the permission bits are kept, so 0100750 gives 0750; 0755 serves when there is no
    // program to copy them from.
    const mode_t mode = ::stat(program.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
    // A private temporary name beside the program, so the rename stays on
    // one file system; it becomes executable only once fully written.
    std::string temp = (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
    // mkostemp writes the chosen name back into temp, which the rename and the unlink below rely
    // on.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return wrap_error(install_failed, "could not write beside " + program.string() + ": " + os_error_text(errno));
    // Each step runs only if those before it succeeded, and the first failure is the one reported.
    std::optional<std::string> failure = write_all(fd, *bytes);
    if (!failure && ::fchmod(fd, mode) != 0) failure = os_error_text(errno);
    // The contents must reach the disk before the rename, or a crash could leave the program's
    // name on an incomplete file.
    if (!failure && ::fsync(fd) != 0) failure = os_error_text(errno);
    // Closed even after a failure, but without hiding the earlier error.
    if (::close(fd) != 0 && !failure) failure = os_error_text(errno);
    if (!failure && ::rename(temp.c_str(), program.c_str()) != 0) failure = os_error_text(errno);
    if (failure) {
        ::unlink(temp.c_str());
        return wrap_error(install_failed, "could not replace " + program.string() + ": " + *failure);
    }
    // The new program is already in place here, so a failed flush is logged and the update still
    // counts as done.
    if (auto folder_failure = sync_folder(program.parent_path())) {
        log_line("the program folder could not be flushed after the update: " + *folder_failure);
    }
    return ok_status();
}

Status install_update(const fs::path& verified_package, const fs::path& install_target) {
    if (!is_debian_package(verified_package)) return wrap_error(install_failed, "the download is not a Debian package");
    if (install_target.empty()) return wrap_error(install_failed, "the running program could not be located");
    if (is_packaged_program(install_target)) {
        return run_package_manager(package_install_command(verified_package, ::geteuid() == 0));
    }
    return replace_program_from_package(verified_package, install_target);
}

}  // namespace qv::shell

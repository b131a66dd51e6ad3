#include "media/earlier_media.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "common/files.h"
#include "common/log.h"
#include "common/pending_file.h"
#include "common/regular_file.h"
#include "common/result.h"
#include "common/uuid.h"
#include "media/session_folder.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

Result<OpenedFolder> open_earlier_root() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    const fs::path root = temp / ("quorvalent-" + std::to_string(::geteuid()));
    OpenedFolder folder = open_folder(root);
    if (!folder.ok()) {
        if (folder.missing) return folder;
        return make_error(root.string() + ": " + folder.error);
    }
    struct stat info {};
    if (::fstat(folder.fd.get(), &info) != 0) return make_error(os_error_text(errno));
    if (info.st_uid != ::geteuid()) return make_error(root.string() + " belongs to another user");
    if ((info.st_mode & 077) != 0) return make_error(root.string() + " is open to other users");
    return folder;
}

// The two roots live on different file systems as a rule, so the bytes
// are copied; the copy takes its name only once complete.
std::optional<std::string> copy_file(const OpenedFile& from, const OpenedFolder& to, const std::string& name) {
    Result<PendingFile> file = PendingFile::create_in(to.fd.get(), 0600);
    if (!file) return file.message();
    char buffer[1 << 16];
    std::uint64_t copied = 0;
    while (copied < from.size) {
        const ssize_t n = ::read(from.fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error_text(errno);
        if (n == 0) return std::string(kFileChanged);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(file->fd(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return os_error_text(errno);
            done += w;
        }
        copied += static_cast<std::uint64_t>(n);
    }
    if (auto failure = file->flush()) return failure;
    return file->place_new(name);
}

// The regular files of `from` into `to`; a folder named `descend` is
// copied the same way, one level down. Links, FIFOs and the rest stay
// behind.
void copy_folder(const OpenedFolder& from, const OpenedFolder& to, const char* descend) {
    for (const std::string& name : names_in_folder(from.fd.get())) {
        if (descend && name == descend) {
            const OpenedFolder inner = open_folder_in(from, name, false);
            if (!inner.ok()) continue;
            const OpenedFolder made = open_folder_in(to, name, true);
            if (!made.ok()) {
                log_line("could not bring over " + made.named.string() + ": " + made.error);
                continue;
            }
            copy_folder(inner, made, nullptr);
            continue;
        }
        const OpenedFile file = open_regular_file_in(from.fd.get(), name);
        if (!file.ok()) continue;
        if (auto failure = copy_file(file, to, name)) {
            log_line("could not bring over " + (from.named / name).string() + ": " + *failure);
        }
    }
}

// The session of a build that kept every data folder's sessions in one
// folder of the same root: moved in one rename, on the same file system.
// Whether it is in the media root now.
bool move_from_shared_root(const std::string& id) {
    Result<OpenedFolder> shared = open_shared_media_root();
    if (!shared) {
        log_line("the media of the earlier build stay where they are: " + shared.message());
        return false;
    }
    if (!shared->ok()) return false;
    const OpenedFolder old_session = open_folder_in(*shared, id, false);
    if (!old_session.ok()) return false;
    Result<OpenedFolder> root = open_media_root();
    if (!root || ::renameat(shared->fd.get(), id.c_str(), root->fd.get(), id.c_str()) != 0) {
        log_line("could not bring over the media session " + id + ": " + (root ? os_error_text(errno) : root.message()));
        return false;
    }
    log_line("brought over the media session " + id + " from the media folder all data folders shared");
    return true;
}

}  // namespace

void bring_over_earlier_sessions(const std::set<std::string>& sessions) {
    std::optional<OpenedFolder> earlier;
    for (const std::string& id : sessions) {
        Result<OpenedFolder> present = find_session_folder(id);
        if (!present || id.empty() || !present->missing) continue;
        if (move_from_shared_root(id)) continue;
        if (!earlier) {
            Result<OpenedFolder> root = open_earlier_root();
            if (!root) {
                log_line("the media of the earlier build stay where they are: " + root.message());
                return;
            }
            if (!root->ok()) return;
            earlier = open_folder_in(*root, "Quorvalent", false);
            if (!earlier->ok()) return;
        }
        const OpenedFolder old_session = open_folder_in(*earlier, id, false);
        if (!old_session.ok()) continue;
        // Gathered under a scratch name and renamed in one step: a start
        // killed halfway leaves no session that looks complete (and would
        // never be copied again), only scratch the sweep removes.
        Result<OpenedFolder> root = open_media_root();
        const std::string staging = std::string(kEarlierSessionPrefix) + new_uuid_v4();
        const OpenedFolder staged = root ? open_folder_in(*root, staging, true) : OpenedFolder{};
        if (!staged.ok()) {
            log_line("could not bring over the media session " + id + ": " + (root ? staged.error : root.message()));
            continue;
        }
        copy_folder(old_session, staged, kScreenshotsFolder);
        if (::renameat(root->fd.get(), staging.c_str(), root->fd.get(), id.c_str()) != 0) {
            log_line("could not bring over the media session " + id + ": " + os_error_text(errno));
            continue;
        }
        log_line("brought over the media session " + id + " from the earlier build's temporary folder");
    }
}

}  // namespace qv::media

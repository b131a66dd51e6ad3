/*
 * Opens a step's picture only when its path names a file directly in a screenshots folder below
 * the media root. The path is first checked as text and split into steps, which are then opened
 * one after the other from the root's descriptor. The caller receives the open file, so it need
 * not look up the path again, or an outcome that tells an image to leave out from one the system
 * refused to read.
 */
#include "projects/step_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/regular_file.h"
#include "media/image_id.h"

namespace qv::projects {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The folders below the media root and the file name, when the path names
// a file directly in a session's screenshots folder; nothing otherwise.
std::optional<std::vector<std::string>> steps_below_root(const fs::path& root, const fs::path& source) {
    if (!source.is_absolute()) return std::nullopt;
    auto at = source.begin();
    // Whole components are compared, so a root /a/b does not match a source below /a/bc, as a
    // comparison of string prefixes would.
    for (const fs::path& part : root) {
        if (at == source.end() || *at != part) return std::nullopt;
        ++at;
    }
    std::vector<std::string> steps;
    for (; at != source.end(); ++at) {
        const std::string part = at->string();
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        steps.push_back(part);
    }
    const bool in_session = steps.size() == 3 && media::is_valid_image_id(steps[0]);
    const bool in_root = steps.size() == 2;  // the session of the empty id
    // "session_1/screenshots/x.png" passes with three steps and "screenshots/x.png" with two,
    // while "session_1/x.png" fails because its folder has another name.
    if (!(in_session || in_root) || steps[steps.size() - 2] != "screenshots") return std::nullopt;
    return steps;
}

StepImageFile refused(StepImageFile::Outcome outcome, std::string error = {}) {
    StepImageFile file;
    file.outcome = outcome;
    file.error = std::move(error);
    return file;
}

// A step that does not open as asked (gone, a link, the wrong kind) leaves
// the image out; a refusal by the system is reported.
StepImageFile failed_folder(const OpenedFolder& folder) {
    const int errno_value = folder.code;
    const bool left_out = errno_value == ENOENT || errno_value == ENOTDIR || errno_value == ELOOP ||
                          errno_value == ENAMETOOLONG;
    return refused(left_out ? StepImageFile::Outcome::left_out : StepImageFile::Outcome::unreadable,
                   folder.error);
}

}  // namespace

StepImageFile open_step_image(const OpenedFolder& media_root, const std::string& source_path) {
    const std::optional<std::vector<std::string>> steps = steps_below_root(media_root.named, source_path);
    if (!steps) return refused(StepImageFile::Outcome::left_out);

    OpenedFolder folder;
    const OpenedFolder* at = &media_root;
    for (size_t i = 0; i + 1 < steps->size(); ++i) {
        // From the second pass on, `at` points to `folder` itself. The call finishes before the
        // assignment replaces the parent, so the parent is still open while it is needed.
        folder = open_folder_in(*at, (*steps)[i], false);
        if (!folder.ok()) return failed_folder(folder);
        at = &folder;
    }
    OpenedFile opened = open_regular_file_in(at->fd.get(), steps->back());
    if (!opened.ok()) {
        const bool left_out = opened.missing || opened.error == kNotRegularFile ||
                              opened.code == std::errc::filename_too_long;
        return refused(left_out ? StepImageFile::Outcome::left_out : StepImageFile::Outcome::unreadable, opened.error);
    }
    if (opened.size == 0) return refused(StepImageFile::Outcome::left_out);
    char head[kPngSignature.size()];
    ssize_t n;
    do {
        // pread leaves the file position at the start for whoever reads the descriptor next.
        n = ::pread(opened.fd.get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return refused(StepImageFile::Outcome::unreadable, os_error_text(errno));
    // A file shorter than the signature gives a shorter view, which cannot be equal, so it is left
    // out as well.
    if (std::string_view(head, static_cast<size_t>(n)) != kPngSignature) return refused(StepImageFile::Outcome::left_out);

    StepImageFile file;
    file.outcome = StepImageFile::Outcome::opened;
    file.fd = std::move(opened.fd);
    file.size = opened.size;
    return file;
}

}  // namespace qv::projects

/*
 * Reads JSON files within fixed bounds and renames files out of the way. Reading by path opens the
 * folder first and hands its descriptor to the reading by name, which opens, sizes, reads and then
 * checks the text. Each outcome becomes a state, with the text beside it holding either the
 * content or the reason.
 */
#include "common/json_file.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "common/files.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"

namespace qv {

namespace {

std::string too_large() { return "the text is larger than " + std::to_string(kMaxJsonBytes >> 20) + " MiB"; }

}  // namespace

std::optional<std::string> json_bounds_error(std::string_view text) {
    // Size first, which costs nothing, so the depth scan walks at most 96 MiB.
    if (text.size() > kMaxJsonBytes) return too_large();
    return json_depth_error(text);
}

JsonFileRead read_json_file(const std::filesystem::path& file) {
    const std::filesystem::path folder_path = file.parent_path();
    // The folder is where the caller says, links and all; the file in it is
    // the app's own, opened there by name.
    UniqueFd folder(::open(folder_path.empty() ? "." : folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        const int error = errno;
        // No folder, or a plain file in its path, means there is no file to read, not a failure.
        if (error == ENOENT || error == ENOTDIR) return {JsonFileRead::State::missing, {}};
        return {JsonFileRead::State::failed, os_error_text(error)};
    }
    return read_json_file_in(folder.get(), file.filename().string());
}

JsonFileRead read_json_file_in(int folder_fd, const std::string& name) {
    OpenedFile opened = open_regular_file_in(folder_fd, name);
    if (opened.missing) return {JsonFileRead::State::missing, {}};
    if (!opened.ok()) return {JsonFileRead::State::failed, opened.error};
    if (opened.size > kMaxJsonBytes) return {JsonFileRead::State::out_of_bounds, too_large()};
    JsonFileRead read{JsonFileRead::State::read, {}};
    if (auto failure = read_opened_file(opened, read.text)) return {JsonFileRead::State::failed, *failure};
    // The size at opening says nothing of the depth, and the length is checked again on what was
    // really read.
    if (auto out_of_bounds = json_bounds_error(read.text)) return {JsonFileRead::State::out_of_bounds, *out_of_bounds};
    return read;
}

Result<std::filesystem::path> set_aside(const std::filesystem::path& file) {
    for (int copy = 1; copy <= 1000; ++copy) {
        std::filesystem::path kept = file;
        kept += copy == 1 ? ".bak" : ".bak." + std::to_string(copy);
        // RENAME_NOREPLACE checks and renames in one step, so a copy appearing meanwhile is not
        // overwritten; EEXIST leads to the next number, and another error ends the loop.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return kept;
        if (errno != EEXIST) return make_error(os_error_text(errno));
    }
    return make_error("a thousand earlier copies are in the way");
}

}  // namespace qv

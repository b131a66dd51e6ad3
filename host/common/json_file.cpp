#include "common/json_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/files.h"

namespace qv {

namespace {

std::string too_large() { return "the text is larger than " + std::to_string(kMaxJsonBytes >> 20) + " MiB"; }

}  // namespace

std::optional<std::string> json_bounds_error(std::string_view text) {
    if (text.size() > kMaxJsonBytes) return too_large();
    return json_depth_error(text);
}

JsonFileRead read_json_file(const std::filesystem::path& file) {
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) return {JsonFileRead::State::missing, {}};
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxJsonBytes) {
        return {JsonFileRead::State::out_of_bounds, too_large()};
    }
    JsonFileRead read{JsonFileRead::State::read, {}};
    if (auto failure = read_file(file, read.text)) return {JsonFileRead::State::failed, *failure};
    if (auto out_of_bounds = json_bounds_error(read.text)) return {JsonFileRead::State::out_of_bounds, *out_of_bounds};
    return read;
}

Result<std::filesystem::path> set_aside(const std::filesystem::path& file) {
    for (int copy = 1; copy <= 1000; ++copy) {
        std::filesystem::path kept = file;
        kept += copy == 1 ? ".bak" : ".bak." + std::to_string(copy);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return kept;
        if (errno != EEXIST) return make_error(os_error_text(errno));
    }
    return make_error("a thousand earlier copies are in the way");
}

}  // namespace qv

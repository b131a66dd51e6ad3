// A private folder for the files one request writes on its way, removed
// with everything in it when the request ends.
#pragma once

#include <filesystem>
#include <string>

#include "common/regular_file.h"
#include "common/result.h"

namespace qv::media {

class ScratchFolder {
public:
    // "<media root>/<prefix><random id>", mode 0700, held open. The error
    // is the operating system's text.
    static Result<ScratchFolder> create(const std::string& prefix);

    ScratchFolder(ScratchFolder&& other) noexcept = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder();

    // The folder as a pinned path (OpenedFolder::pinned): what side programs
    // are given, and what the files in it are named by while it is held.
    // A file is read back with open_regular_file_at, a link refused.
    const std::filesystem::path& path() const { return pinned_; }
    const OpenedFolder& folder() const { return folder_; }

private:
    ScratchFolder(OpenedFolder root, OpenedFolder folder, std::string name);
    OpenedFolder root_;
    OpenedFolder folder_;
    std::string name_;
    std::filesystem::path pinned_;
};

}  // namespace qv::media

// A private folder for the frames one request writes on its way, removed
// with everything in it when the request ends.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace qv::media {

class ScratchFolder {
public:
    // "<media root>/<prefix><random id>", mode 0700. The error is the
    // operating system's text.
    static Result<ScratchFolder> create(const std::string& prefix);

    ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace qv::media

// Scratch folders for the tests, and the temporary folder the media
// session folders are made in.
#pragma once

#include <filesystem>
#include <string>

#include "common/app_handle.h"

namespace qv::projects::testing {

// A new empty folder, removed with everything in it when this goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// An application handle whose data folder is "data" in the scratch folder
// (not created).
inline AppHandle app_in(const ScratchFolder& scratch) {
    AppHandle app;
    app.data_dir = scratch / "data";
    return app;
}

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace qv::projects::testing

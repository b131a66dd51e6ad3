// What the bridge hands to command bodies in place of the shell's
// application handle: the folders the program works in.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace qv {

struct AppHandle {
    // The application data folder ($XDG_DATA_HOME or ~/.local/share, joined
    // with the identifier). Not created here: callers create it on use.
    std::filesystem::path data_dir;
    // Set when no data folder could be determined (no home folder); the
    // text of the failure that callers append to their own message.
    std::string data_dir_error;
    // The folder that holds the side programs under "binaries/".
    std::filesystem::path resource_dir;

    Result<std::filesystem::path> app_data_dir() const {
        if (!data_dir_error.empty()) return make_error(data_dir_error);
        return data_dir;
    }
};

// The data folder of this user for an application identifier, following the
// XDG base-directory rules.
Result<std::filesystem::path> resolve_app_data_dir(const std::string& identifier);

// The folder of the running executable.
std::filesystem::path executable_dir();

}  // namespace qv

// Copies a whole file so that the destination is replaced in one step:
// the bytes go to "<dest>.tmp", are flushed to disk and then renamed over
// the destination, so a failed copy never leaves a truncated file in
// place of the one that was there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qv::projects {

// Copies from the start of an open file. The error is the OS's text.
std::optional<std::string> copy_into_place(int source_fd, const std::filesystem::path& dest);

}  // namespace qv::projects

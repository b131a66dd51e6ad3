// Answering a request for a local file of the page's scope: the decision
// shared by the asset scheme and the loopback media endpoint.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "shell/asset_scope.h"

namespace qv::shell {

// The most one range answer carries. The video element asks again for the
// rest, so a seek never loads gigabytes into memory.
inline constexpr std::uint64_t max_range_answer = 8 * 1024 * 1024;

struct LocalFileAnswer {
    int status = 404;           // 200, 206, 403, 404 or 416
    UniqueFd fd;                // the open file for 200 and 206
    std::uint64_t offset = 0;   // where the answer starts
    std::uint64_t length = 0;   // how many bytes it carries
    std::uint64_t size = 0;     // the whole file
    std::string content_type;
    std::string content_range;  // for 206 and 416, else empty
};

// url_path is the percent-encoded path that names the file ("/%2Fhome%2F...");
// range_header is the request's Range header, or nullptr. Only a regular
// file is answered (404 for anything else): the open never waits, not on a
// FIFO without a writer nor on a device, but it touches the disk, so it is
// no work for the window's thread.
LocalFileAnswer open_local_file(const AssetScope& scope, std::string_view url_path, const char* range_header);

}  // namespace qv::shell

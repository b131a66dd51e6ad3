// Times on FFmpeg command lines.
#pragma once

#include <string>

namespace qv::media {

// The shortest decimal text that reads back as the same double, in plain
// positional notation: 12.5 -> "12.5", 3.0 -> "3", 1e21 -> "1000000000000000000000".
std::string format_seconds(double seconds);

}  // namespace qv::media

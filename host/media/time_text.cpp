#include "media/time_text.h"

#include <charconv>

namespace qv::media {

std::string format_seconds(double seconds) {
    // Fixed notation of the largest double has 309 digits; the smallest
    // subnormal needs about 330 characters.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (ec != std::errc()) return {};
    return std::string(buffer, end);
}

}  // namespace qv::media

/*
 * Names a new image by the clock and lets the exclusive write settle collisions: the name is not
 * looked up first, so a simultaneous addition cannot slip in between a check and the write.
 */
#include "media/new_image.h"

#include <cerrno>
#include <chrono>

#include "common/files.h"

namespace qv::media {

namespace {

// Enough for a burst of additions within the same few milliseconds.
constexpr int kNameAttempts = 1000;

}  // namespace

std::uint64_t unix_millis() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A negative count would wrap to a huge number in the unsigned cast.
    return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

Result<std::string> create_new_image(const OpenedFolder& folder, const std::string& prefix, std::string_view bytes) {
    std::uint64_t millis = unix_millis();
    // Starting at 5000, the names tried end in 5000 to 5999.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++millis) {
        std::string id = prefix + std::to_string(millis);
        bool taken = false;
        std::optional<std::string> failure = write_file_in(folder, id + ".png", bytes, false, &taken);
        if (!failure) return id;
        // Only a taken name is worth another try; other failures end the loop at once.
        if (!taken) return make_error(*failure);
    }
    return make_error(os_error_text(EEXIST));
}

}  // namespace qv::media

#include "media/new_image.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "common/files.h"

namespace qv::media {

namespace {

// Enough for a burst of additions within the same few milliseconds.
constexpr int kNameAttempts = 1000;

}  // namespace

std::uint64_t unix_millis() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

Result<NewImage> create_new_image(const std::filesystem::path& folder, const std::string& prefix,
                                  std::string_view bytes) {
    std::uint64_t millis = unix_millis();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++millis) {
        NewImage image{prefix + std::to_string(millis), {}};
        image.file = folder / (image.id + ".png");
        int fd = ::open(image.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return make_error(os_error_text(errno));
        }
        std::optional<std::string> failure = write_all(fd, bytes);
        if (::close(fd) != 0 && !failure) failure = os_error_text(errno);
        if (failure) {
            ::unlink(image.file.c_str());
            return make_error(*failure);
        }
        return image;
    }
    return make_error(os_error_text(EEXIST));
}

}  // namespace qv::media

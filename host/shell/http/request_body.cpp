#include "shell/http/request_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qv::shell {
namespace {

namespace fs = std::filesystem;

std::uint64_t part_size(const RequestBody::Part& part) {
    if (const auto* bytes = std::get_if<Bytes>(&part)) return bytes->size();
    return std::get<std::shared_ptr<const OpenFile>>(part)->size();
}

Result<fs::path> real_path(const fs::path& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return make_error(std::strerror(errno));
    return fs::path(resolved);
}

bool lies_inside(const fs::path& path, const fs::path& root) {
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end() && path_at != path.end();
}

}  // namespace

OpenFile::~OpenFile() { ::close(fd_); }

Result<std::shared_ptr<const OpenFile>> open_body_file(const fs::path& media_root, const std::string& path) {
    const std::string refused = "invalid request: the body file is not in the app's media folder: " + path;
    if (path.empty() || path.front() != '/') return make_error(refused);
    auto root = real_path(media_root);
    if (!root) return wrap_error("invalid request: the app's media folder cannot be used", root.message());
    // Every link on the way is resolved first, so one pointing out of the
    // folder is judged by where it leads.
    auto resolved = real_path(path);
    if (!resolved) return wrap_error("invalid request: cannot open the body file " + path, resolved.message());
    if (!lies_inside(*resolved, *root)) return make_error(refused);
    // O_NOFOLLOW: a link swapped in after the check is not followed; O_NONBLOCK:
    // opening a FIFO must not wait for a writer before it is refused below.
    const int fd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return wrap_error("invalid request: cannot open the body file " + path, std::strerror(errno));
    struct stat info {};
    const bool stated = ::fstat(fd, &info) == 0;
    const std::string stat_failure = stated ? "" : std::strerror(errno);
    if (!stated || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (!stated) return wrap_error("invalid request: cannot open the body file " + path, stat_failure);
        return make_error("invalid request: the body file is not a regular file: " + path);
    }
    return std::make_shared<const OpenFile>(fd, static_cast<std::uint64_t>(info.st_size));
}

RequestBody::RequestBody(std::vector<Part> parts) : parts_(std::move(parts)) {
    for (const Part& part : parts_) size_ += part_size(part);
}

std::shared_ptr<const RequestBody> RequestBody::of_bytes(Bytes bytes) {
    std::vector<Part> parts;
    parts.emplace_back(std::move(bytes));
    return std::make_shared<const RequestBody>(std::move(parts));
}

Result<size_t> RequestBody::read_at(std::uint64_t offset, std::uint8_t* out, size_t length) const {
    size_t copied = 0;
    for (const Part& part : parts_) {
        const std::uint64_t size = part_size(part);
        if (offset >= size) {
            offset -= size;
            continue;
        }
        const size_t wanted = static_cast<size_t>(std::min<std::uint64_t>(size - offset, length - copied));
        if (const auto* bytes = std::get_if<Bytes>(&part)) {
            std::memcpy(out + copied, bytes->data() + offset, wanted);
        } else {
            const OpenFile& file = *std::get<std::shared_ptr<const OpenFile>>(part);
            const ssize_t got = ::pread(file.fd(), out + copied, wanted, static_cast<off_t>(offset));
            if (got < 0) return make_error(std::string("the body file could not be read: ") + std::strerror(errno));
            if (got == 0) return make_error("the body file got shorter while it was sent");
            copied += static_cast<size_t>(got);
            return copied;  // a short read is fine; the caller asks again
        }
        copied += wanted;
        offset = 0;
        if (copied == length) break;
    }
    return copied;
}

Result<Bytes> RequestBody::to_bytes() const {
    Bytes all(static_cast<size_t>(size_));
    size_t done = 0;
    while (done < all.size()) {
        auto got = read_at(done, all.data() + done, all.size() - done);
        if (!got) return got.error();
        if (*got == 0) break;
        done += *got;
    }
    return all;
}

}  // namespace qv::shell

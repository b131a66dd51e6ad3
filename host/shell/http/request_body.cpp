/*
 * Opens body files and reads a body of several parts as if it were one run of bytes. The
 * constructor adds up the part sizes, and read_at() finds the part that holds an offset. It keeps
 * no position of its own, so a caller can start again anywhere.
 */
#include "shell/http/request_body.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::shell {
namespace {

std::uint64_t part_size(const RequestBody::Part& part) {
    if (const auto* bytes = std::get_if<Bytes>(&part)) return bytes->size();
    return std::get<std::shared_ptr<const OpenFile>>(part)->size();
}

}  // namespace

Result<std::shared_ptr<const OpenFile>> open_body_file(const std::function<OpenedFile(const std::string&)>& open,
                                                       const std::string& path) {
    OpenedFile file = open(path);
    if (file.error == kOutsideFolder) {
        return make_error("invalid request: the body file is not in the app's media folder: " + path);
    }
    if (file.error == kNotRegularFile) return make_error("invalid request: the body file is not a regular file: " + path);
    if (!file.ok()) {
        // A system error code gives the clearer text; without one the opener's own words are used.
        const std::string why = file.code ? std::strerror(file.code.value()) : file.error;
        return wrap_error("invalid request: cannot open the body file " + path, why);
    }
    // The size is fixed here, and all later offsets count on it even if the file changes on disk.
    const std::uint64_t size = file.size;
    return std::make_shared<const OpenFile>(std::move(file.fd), size);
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
        // With the parts "<<" and a file "video", reading 4 bytes from offset 1 takes 1 byte here
        // and then min(5, 3) = 3 from the file: "<vid".
        const size_t wanted = static_cast<size_t>(std::min<std::uint64_t>(size - offset, length - copied));
        if (const auto* bytes = std::get_if<Bytes>(&part)) {
            std::memcpy(out + copied, bytes->data() + offset, wanted);
        } else {
            const OpenFile& file = *std::get<std::shared_ptr<const OpenFile>>(part);
            // pread leaves the descriptor's own position alone, so holders of the same OpenFile do
            // not disturb each other.
            const ssize_t got = ::pread(file.fd(), out + copied, wanted, static_cast<off_t>(offset));
            if (got < 0) return make_error(std::string("the body file could not be read: ") + std::strerror(errno));
            // The offset is still below the size noted at opening, so an end of file here means
            // the file was cut.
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
    // One call may return less than asked, as read_at() stops after each read from a file.
    while (done < all.size()) {
        auto got = read_at(done, all.data() + done, all.size() - done);
        if (!got) return got.error();
        if (*got == 0) break;
        done += *got;
    }
    return all;
}

}  // namespace qv::shell

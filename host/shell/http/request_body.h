// The body of one request: bytes the page sent, files of the app's media
// folder that the host reads itself, or both in turn (a form with a file
// part). A file is read piece by piece as the request goes out, so a video
// never has to sit in the page's or the host's memory whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/regular_file.h"
#include "common/result.h"

namespace qv::shell {

// A regular file opened for reading; closed when the last holder lets go.
class OpenFile {
public:
    OpenFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return size_; }

private:
    UniqueFd fd_;
    std::uint64_t size_;
};

// Opens `path` for a request body through `open`, which reaches only the
// regular files of the app's media folder, following no link on the way
// (media/session_folder.h): the page may name the videos and audio the app
// made, never any other file. Its refusals become the request's messages.
Result<std::shared_ptr<const OpenFile>> open_body_file(const std::function<OpenedFile(const std::string&)>& open,
                                                       const std::string& path);

class RequestBody {
public:
    using Part = std::variant<Bytes, std::shared_ptr<const OpenFile>>;

    RequestBody() = default;
    explicit RequestBody(std::vector<Part> parts);
    static std::shared_ptr<const RequestBody> of_bytes(Bytes bytes);

    std::uint64_t size() const { return size_; }
    // Copies up to `length` bytes from `offset` on into `out`; 0 at the end.
    // A file that has shrunk since it was opened is an error.
    Result<size_t> read_at(std::uint64_t offset, std::uint8_t* out, size_t length) const;
    // The whole body as bytes, reading its files; for tests and small bodies.
    Result<Bytes> to_bytes() const;

private:
    std::vector<Part> parts_;
    std::uint64_t size_ = 0;
};

}  // namespace qv::shell

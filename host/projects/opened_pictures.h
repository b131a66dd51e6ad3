// The step images of one save, each opened once: whether a picture is
// there and the bytes packed for it come from that one open, so a file
// removed, swapped or linked while the save runs can neither leave out a
// picture that was there nor put another file's bytes in its place.
//
// The archive is written only at its end, so the opened files wait until
// then: the first kMostHeldOpen stay open, the bytes of any beyond are
// copied at once into a scratch file and the file closed, which keeps a
// manual of thousands of pictures within the process's descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "common/result.h"
#include "common/unique_fd.h"

namespace qv::projects {

inline constexpr std::size_t kMostHeldOpen = 256;

class OpenedPictures {
public:
    // Scratch files are made in the open folder when first needed.
    explicit OpenedPictures(int scratch_folder_fd) : scratch_folder_fd_(scratch_folder_fd) {}

    // Takes the picture at `index`: `size` bytes from the start of the open
    // file. Fails when its bytes cannot be copied (the system's text, or
    // the file changed while it was read).
    Status take(std::size_t index, UniqueFd fd, std::uint64_t size);

    // The size taken for `index`, nothing when none was.
    std::optional<std::uint64_t> size(std::size_t index) const;

    // The picture's bytes as a file read from its start, for the writer
    // (zip_writer.h); valid while this lives and until the next open.
    Result<UniqueFd> open(std::size_t index) const;

private:
    struct Picture {
        UniqueFd fd;               // the file itself; none for a copy in the scratch file
        std::uint64_t offset = 0;  // where its bytes start in `fd`
        std::uint64_t size = 0;
    };
    Status copy_out(Picture& picture, const UniqueFd& from);

    int scratch_folder_fd_;
    std::size_t held_open_ = 0;
    UniqueFd scratch_;
    std::uint64_t scratch_end_ = 0;
    std::map<std::size_t, Picture> pictures_;
};

// A descriptor of its own over the open file, placed at `offset`; it shares
// the position with `fd`, so it is good until the next one is made.
Result<UniqueFd> descriptor_at(int fd, std::uint64_t offset);

}  // namespace qv::projects

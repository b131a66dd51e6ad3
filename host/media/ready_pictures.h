// Screenshots made ahead of their request: the stable-frame search of an
// analysis decodes the frames its screenshots come from, writes the ones
// the chosen times will ask for, and leaves them here for the screenshot
// request that follows. Each is the file the one-image command for its
// time would write, so taking one instead of running that command changes
// nothing but the time it takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/scratch_folder.h"

namespace qv::media {

struct ReadyPictures {
    // Hold the files; each goes with its last holder.
    std::vector<std::shared_ptr<ScratchFolder>> folders;
    // By the seek time in microseconds (see frame_clock.h); several times
    // can share one file.
    std::map<std::int64_t, std::filesystem::path> by_seek_us;
};

// Keeps the pictures of one recording for its next screenshot request,
// beside those kept before for it as it is now: an analysis may search the
// frames of some times ahead and of the others later, and each time's
// picture is the same whichever search made it. Only the latest few
// recordings and searches keep theirs, so pictures that are never asked
// for do not pile up.
void keep_ready_pictures(const std::string& video_path, ReadyPictures pictures);

// The pictures kept for the recording, handed over once; nothing when none
// are kept or the file changed since (another size or modification time).
std::optional<ReadyPictures> take_ready_pictures(const std::string& video_path);

}  // namespace qv::media

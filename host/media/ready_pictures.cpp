#include "media/ready_pictures.h"

#include <deque>
#include <mutex>

#include "media/file_stamp.h"

namespace qv::media {

namespace {

// An analysis takes its pictures within a minute; a few recordings cover
// analyses run one after another.
constexpr std::size_t kMostRecordings = 3;
// An analysis searches twice at most (ahead, then the times its review
// moved); more searches of one recording than this start afresh.
constexpr std::size_t kMostSearches = 4;

struct Kept {
    std::string video_path;
    FileStamp identity;
    ReadyPictures pictures;
};

std::mutex kept_mutex;
std::deque<Kept> kept;  // oldest first

}  // namespace

void keep_ready_pictures(const std::string& video_path, ReadyPictures pictures) {
    const std::optional<FileStamp> identity = file_stamp(video_path);
    if (!identity || pictures.by_seek_us.empty()) return;
    std::deque<Kept> dropped;  // their folders go outside the lock
    std::lock_guard lock(kept_mutex);
    for (auto it = kept.begin(); it != kept.end();) {
        if (it->video_path == video_path) {
            ReadyPictures& before = it->pictures;
            if (it->identity == *identity && before.folders.size() + pictures.folders.size() <= kMostSearches) {
                pictures.by_seek_us.insert(before.by_seek_us.begin(), before.by_seek_us.end());
                pictures.folders.insert(pictures.folders.end(), before.folders.begin(), before.folders.end());
            }
            dropped.push_back(std::move(*it));
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
    kept.push_back(Kept{video_path, *identity, std::move(pictures)});
    while (kept.size() > kMostRecordings) {
        dropped.push_back(std::move(kept.front()));
        kept.pop_front();
    }
}

std::optional<ReadyPictures> take_ready_pictures(const std::string& video_path) {
    std::optional<Kept> found;
    {
        std::lock_guard lock(kept_mutex);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->video_path != video_path) continue;
            found = std::move(*it);
            kept.erase(it);
            break;
        }
    }
    if (!found || file_stamp(video_path) != found->identity) return std::nullopt;
    return std::move(found->pictures);
}

}  // namespace qv::media

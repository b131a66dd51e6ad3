#include "media/video_packets.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <sstream>

#include "media/file_stamp.h"
#include "media/page_input.h"
#include "media/sidecar_runner.h"
#include "media/time_text.h"

namespace fs = std::filesystem;

namespace qv::media {

Args packets_args(const std::string& file) {
    return {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", file};
}

Args recording_packets_args(const std::string& input, std::int64_t from_us, std::int64_t to_us) {
    Args args = packets_args(input);
    args.insert(args.end() - 1, {"-read_intervals", microseconds_text(from_us) + "%" + microseconds_text(to_us)});
    return args;
}

std::optional<VideoPackets> read_packets(const std::string& csv) {
    VideoPackets packets;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) return std::nullopt;
        const std::optional<std::int64_t> time = seek_text_us(std::string_view(line).substr(0, comma));
        if (!time) return std::nullopt;
        packets.times_us.push_back(*time);
        packets.keyframes.push_back(line.compare(comma + 1, 1, "K") == 0);
    }
    return packets;
}

namespace {

// The keyframes FFprobe listed over [first_us, end_us] of the recording's
// own clock, in order, from the one its seek to `first_us` started at.
struct Listing {
    std::string input;
    FileStamp stamp;
    std::int64_t first_us = 0;
    std::int64_t end_us = 0;
    std::vector<std::int64_t> keyframes_us;
};

// A few recordings' listings, the latest first.
constexpr std::size_t kKeptListings = 4;
std::mutex listings_mutex;
std::deque<Listing> listings;

// What a run over [first_us, end_us] lists, from a listing that covers it:
// from the last keyframe at or before `first_us`, where that run's seek
// starts, up to the first packet at `end_us`, where it stops.
std::optional<std::vector<std::int64_t>> kept_keyframes(const std::string& input, const FileStamp& stamp,
                                                        std::int64_t first_us, std::int64_t end_us) {
    std::lock_guard lock(listings_mutex);
    for (const Listing& listing : listings) {
        if (listing.input != input || listing.stamp != stamp) continue;
        if (first_us < listing.first_us || end_us > listing.end_us) continue;
        const std::vector<std::int64_t>& all = listing.keyframes_us;
        auto from = std::upper_bound(all.begin(), all.end(), first_us);
        if (from != all.begin()) --from;
        return std::vector<std::int64_t>(from, std::lower_bound(from, all.end(), end_us));
    }
    return std::nullopt;
}

void keep_listing(Listing listing) {
    std::lock_guard lock(listings_mutex);
    std::erase_if(listings, [&](const Listing& kept) { return kept.input == listing.input && kept.stamp != listing.stamp; });
    listings.push_front(std::move(listing));
    if (listings.size() > kKeptListings) listings.pop_back();
}

// FFprobe's keyframes over [first_us, end_us], in order; nothing when it
// fails or its packets do not read.
std::optional<std::vector<std::int64_t>> listed_keyframes(const fs::path& ffprobe, const std::string& input,
                                                          std::int64_t first_us, std::int64_t end_us) {
    Result<SidecarOutput> run = run_sidecar("FFprobe", ffprobe, "ffprobe", recording_packets_args(input, first_us, end_us));
    if (!run || run->exit_code != 0) return std::nullopt;
    std::optional<VideoPackets> packets = read_packets(run->stdout_bytes);
    if (!packets) return std::nullopt;
    std::vector<std::int64_t> keyframes;
    for (std::size_t i = 0; i < packets->times_us.size(); ++i) {
        if (packets->keyframes[i]) keyframes.push_back(packets->times_us[i]);
    }
    std::sort(keyframes.begin(), keyframes.end());
    return keyframes;
}

}  // namespace

std::vector<std::int64_t> recording_keyframes(const fs::path& ffprobe, const std::string& input,
                                              const FrameClock& clock, std::int64_t from_us, std::int64_t to_us) {
    const std::int64_t first_us = std::max<std::int64_t>(0, clock.start_us + from_us);
    const std::int64_t end_us = clock.start_us + to_us;
    const std::optional<FileStamp> stamp = file_stamp(input_file_path(input));
    std::optional<std::vector<std::int64_t>> keyframes;
    if (stamp) keyframes = kept_keyframes(input, *stamp, first_us, end_us);
    if (!keyframes) {
        keyframes = listed_keyframes(ffprobe, input, first_us, end_us);
        if (!keyframes) return {};
        // A file that changed while it was listed may have been listed half old, half new.
        if (stamp && file_stamp(input_file_path(input)) == stamp) keep_listing({input, *stamp, first_us, end_us, *keyframes});
    }
    for (std::int64_t& us : *keyframes) us -= clock.start_us;
    return std::move(*keyframes);
}

}  // namespace qv::media

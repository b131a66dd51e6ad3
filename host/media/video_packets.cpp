#include "media/video_packets.h"

#include <algorithm>
#include <sstream>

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

std::vector<std::int64_t> recording_keyframes(const fs::path& ffprobe, const std::string& input,
                                              const FrameClock& clock, std::int64_t from_us, std::int64_t to_us) {
    const std::int64_t first_us = std::max<std::int64_t>(0, clock.start_us + from_us);
    Result<SidecarOutput> run =
        run_sidecar("FFprobe", ffprobe, "ffprobe", recording_packets_args(input, first_us, clock.start_us + to_us));
    if (!run || run->exit_code != 0) return {};
    std::optional<VideoPackets> packets = read_packets(run->stdout_bytes);
    if (!packets) return {};
    std::vector<std::int64_t> keyframes;
    for (std::size_t i = 0; i < packets->times_us.size(); ++i) {
        if (packets->keyframes[i]) keyframes.push_back(packets->times_us[i] - clock.start_us);
    }
    std::sort(keyframes.begin(), keyframes.end());
    return keyframes;
}

}  // namespace qv::media

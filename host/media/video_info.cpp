/*
 * Builds the record the page gets from parsed FFprobe output, and writes that record as JSON. The
 * number readers answer 0 for text they can't read, so one odd field doesn't fail the whole
 * record; a missing format section or video stream does. The length is worked out apart from the
 * duration, by comparing the container's figures with the ends of the streams.
 */
#include "media/video_info.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "media/unicode_text.h"

namespace qv::media {

namespace {

// Takes the turn modulo a half turn and allows less than one degree of error: -90 and 270 both
// leave 90 and count, 180 leaves 0 and does not.
bool is_quarter_turn(double degrees) {
    const double turns = std::fmod(std::fabs(degrees), 180.0);
    return std::fabs(turns - 90.0) < 1.0;
}

// "01:00:16.000000000" as seconds; none when it does not read so.
std::optional<double> clock_text_seconds(const std::string& text) {
    const std::size_t first = text.find(':');
    // Without a first colon this is npos too, so the one test below covers both.
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::string hours = text.substr(0, first), minutes = text.substr(first + 1, second - first - 1);
    const double seconds = parse_duration_text(text.substr(second + 1));
    // Written as !(seconds >= 0) so that NaN is refused along with negative seconds.
    if (hours.empty() || minutes.empty() || hours.find_first_not_of("0123456789") != std::string::npos ||
        minutes.find_first_not_of("0123456789") != std::string::npos || !(seconds >= 0)) {
        return std::nullopt;
    }
    // "01:00:16.000000000" gives 3600 + 0 + 16 = 3616.
    return std::stod(hours) * 3600 + std::stod(minutes) * 60 + seconds;
}

// The latest end of a stream on the recording's clock; none when no
// stream says.
std::optional<double> streams_end(const std::vector<FfprobeStream>& streams) {
    std::optional<double> end;
    for (const FfprobeStream& stream : streams) {
        std::optional<double> stream_end;
        if (stream.start_time && stream.duration) {
            stream_end = parse_duration_text(*stream.start_time) + parse_duration_text(*stream.duration);
        } else if (stream.duration_tag) {
            // The tag is taken as an end already on the recording's clock, so no start is added to
            // it.
            stream_end = clock_text_seconds(*stream.duration_tag);
        }
        // Two unreadable texts add up to 0, and "inf" or "nan" is not finite; such streams are
        // passed over here rather than spoiling the maximum.
        if (stream_end && std::isfinite(*stream_end) && *stream_end > 0) end = std::max(end.value_or(0), *stream_end);
    }
    return end;
}

}  // namespace

double recording_length(const FfprobeFormat& format, const std::vector<FfprobeStream>& streams) {
    const double duration = parse_duration_text(format.duration.value_or("0"));
    const double start = parse_duration_text(format.start_time.value_or("0"));
    // A duration no greater than the start can't include the start, so it is already the length.
    // This also keeps the subtraction below from going negative.
    if (!(start > 0) || !std::isfinite(start) || !(duration > start)) return duration;
    const std::optional<double> end = streams_end(streams);
    if (!end) return duration;
    // Picks the reading whose predicted end lies nearer the streams' end. With start 1.4, duration
    // 16 and end 17.4, the distances are 1.4 and 0, so the duration stands. With start 3600,
    // duration 3616 and end 3616 they are 0 and 3600, so the length is 16.
    const bool counted_from_zero = std::fabs(*end - duration) < std::fabs(*end - (start + duration));
    return counted_from_zero ? duration - start : duration;
}

// The keys come out in the order they are assigned here. JSON has no infinity or NaN, so those
// become null.
void to_json(nlohmann::ordered_json& j, const VideoInfo& info) {
    j = nlohmann::ordered_json::object();
    j["filename"] = info.filename;
    if (std::isfinite(info.duration_sec)) {
        j["duration_sec"] = info.duration_sec;
    } else {
        j["duration_sec"] = nullptr;
    }
    j["resolution"] = info.resolution;
    j["codec"] = info.codec;
    j["file_size"] = info.file_size;
    if (std::isfinite(info.length_sec)) {
        j["length_sec"] = info.length_sec;
    } else {
        j["length_sec"] = nullptr;
    }
    j["has_audio"] = info.has_audio;
}

// The lookup is exact, so "H264" misses the table and is merely upper-cased.
std::string codec_display_name(const std::string& codec_name) {
    static const std::map<std::string, std::string> names{
        {"mpeg4", "MPEG-4"}, {"h264", "H.264"}, {"hevc", "H.265"},
        {"h265", "H.265"},   {"vp9", "VP9"},    {"av1", "AV1"},
    };
    auto it = names.find(codec_name);
    return it != names.end() ? it->second : to_upper_unicode(codec_name);
}

double parse_duration_text(const std::string& text) {
    std::string_view number = text;
    // from_chars takes no "+"; the text may carry one before the digits.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        // Without this check "+-5" would read as -5 once its plus is gone.
        if (!number.empty() && (number.front() == '+' || number.front() == '-')) return 0;
    }
    if (number.empty()) return 0;
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be used up: "12 " stops early and gives 0, as does a number out of
    // range.
    if (ec != std::errc() || end != number.data() + number.size()) return 0;
    return value;
}

std::uint64_t parse_size_text(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // With only digits left, this catches overflow: 18446744073709551616 gives 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

std::string file_name_part(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

Result<VideoInfo> video_info_from(const FfprobeOutput& output, const std::string& path) {
    if (!output.format) return make_error("動画フォーマット情報を取得できませんでした");
    const FfprobeStream* video = nullptr;
    bool has_audio = false;
    static const std::vector<FfprobeStream> kNoStreams;
    const std::vector<FfprobeStream>& streams = output.streams ? *output.streams : kNoStreams;
    for (const FfprobeStream& stream : streams) {
        // The first video stream wins; `video` points into `output`, which outlives its use here.
        if (stream.codec_type == "video" && !video) video = &stream;
        if (stream.codec_type == "audio") has_audio = true;
    }
    if (!video) return make_error("映像ストリームが見つかりません（音声のみのファイルです）");

    const FfprobeFormat& format = *output.format;
    VideoInfo info;
    info.filename = file_name_part(format.filename.value_or(path));
    info.duration_sec = parse_duration_text(format.duration.value_or("0"));
    // Screenshots come out as the picture is shown, so a quarter-turned
    // recording reports its size the other way round.
    std::uint32_t width = video->width.value_or(0);
    std::uint32_t height = video->height.value_or(0);
    if (is_quarter_turn(video->rotation_deg)) std::swap(width, height);
    info.resolution = std::to_string(width) + "x" + std::to_string(height);
    info.codec = codec_display_name(video->codec_name.value_or("unknown"));
    info.file_size = parse_size_text(format.size.value_or("0"));
    info.length_sec = recording_length(format, streams);
    info.has_audio = has_audio;
    return info;
}

}  // namespace qv::media

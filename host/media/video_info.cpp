#include "media/video_info.h"

#include <charconv>
#include <cmath>
#include <map>

#include "media/unicode_text.h"

namespace qv::media {

namespace {

bool is_quarter_turn(double degrees) {
    const double turns = std::fmod(std::fabs(degrees), 180.0);
    return std::fabs(turns - 90.0) < 1.0;
}

}  // namespace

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
}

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
        if (!number.empty() && (number.front() == '+' || number.front() == '-')) return 0;
    }
    if (number.empty()) return 0;
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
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
    if (output.streams) {
        for (const FfprobeStream& stream : *output.streams) {
            if (stream.codec_type == "video") {
                video = &stream;
                break;
            }
        }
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
    return info;
}

}  // namespace qv::media

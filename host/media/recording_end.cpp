#include "media/recording_end.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <sstream>

#include "common/utf8_text.h"
#include "media/ffprobe_output.h"
#include "media/frame_clock.h"
#include "media/page_input.h"
#include "media/sidecar_lookup.h"
#include "media/video_info.h"

namespace qv::media {

namespace {

using nlohmann::json;

// How far from an end a read or a length may fall and still count as
// reaching it: a packet's length, and an AVI's length counted from what is
// there, vary by that much.
constexpr double kReadSlackSec = 1;

std::string text_of(const json& record, const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "30000/1001" as frames a second; 0 when it does not read.
double frame_rate(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return 0;
    const double num = parse_duration_text(text.substr(0, slash));
    const double den = parse_duration_text(text.substr(slash + 1));
    return num > 0 && den > 0 ? num / den : 0;
}

struct ProbeFacts {
    double start_sec = 0;
    double length_sec = 0;  // from the first timestamp
    bool has_audio = false;
    // Where an AVI's frame count says its picture ends; 0 for other files.
    double counted_end_sec = 0;
};

// Read leniently: only what a cut decides is taken, and what does not
// read counts as absent.
ProbeFacts probe_facts(const std::string& json_text) {
    ProbeFacts facts;
    const json output = json::parse(json_text, nullptr, false);
    if (!output.is_object()) return facts;
    const json format = output.value("format", json::object());
    if (!format.is_object()) return facts;
    facts.start_sec = parse_duration_text(text_of(format, "start_time"));
    // As the trim times count it, from the first timestamp: a recording
    // that starts late ends where its length says.
    facts.length_sec = parse_duration_text(text_of(format, "duration"));
    if (Result<FfprobeOutput> read = parse_ffprobe_output(json_text); read && read->format) {
        facts.length_sec = recording_length(*read->format, read->streams.value_or(std::vector<FfprobeStream>{}));
    }
    const bool avi = text_of(format, "format_name") == "avi";
    const json streams = output.value("streams", json::array());
    if (!streams.is_array()) return facts;
    for (const json& stream : streams) {
        if (!stream.is_object()) continue;
        const std::string type = text_of(stream, "codec_type");
        if (type == "audio") facts.has_audio = true;
        if (type != "video" || !avi) continue;
        const double rate = frame_rate(text_of(stream, "avg_frame_rate"));
        const auto frames = static_cast<double>(parse_size_text(text_of(stream, "nb_frames")));
        if (rate > 0) facts.counted_end_sec = std::max(facts.counted_end_sec, frames / rate);
    }
    return facts;
}

// The end of the latest packet of FFprobe's "stream,pts,duration" lines,
// in the packets' own clock; none when no line has a time.
std::optional<double> last_packet_end(const std::string& csv) {
    std::optional<double> last;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find(',');
        if (first == std::string::npos) continue;
        const std::size_t second = line.find(',', first + 1);
        const std::string pts = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (pts.empty() || pts == "N/A") continue;
        double end = parse_duration_text(pts);
        if (second != std::string::npos) {
            const double duration = parse_duration_text(line.substr(second + 1));
            if (std::isfinite(duration) && duration > 0) end += duration;
        }
        if (std::isfinite(end)) last = std::max(last.value_or(end), end);
    }
    return last;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const RecordingEnd& end) {
    j = nlohmann::ordered_json::object();
    if (end.data_end_sec) {
        j["data_end_sec"] = *end.data_end_sec;
    } else {
        j["data_end_sec"] = nullptr;
    }
    j["index_end_sec"] = end.index_end_sec;
    j["has_audio"] = end.has_audio;
    j["ends_early"] = end.ends_early;
}

Args recording_tail_args(const std::string& input, std::int64_t from_us, std::int64_t to_us) {
    return {"-v",           "error",
            "-read_intervals", microseconds_text(from_us) + "%" + microseconds_text(to_us),
            "-show_entries", "packet=stream_index,pts_time,duration_time",
            "-of",          "csv=p=0",
            input};
}

bool reports_data_ending_early(std::string_view stderr_text) {
    // What FFmpeg's demuxers say when the bytes stop before the packets the
    // index lists (MP4/QuickTime, Matroska, and the generic reader).
    static constexpr std::array<std::string_view, 5> kPhrases = {
        "partial file", "file ended prematurely", "truncating packet", "moov atom not found", "end of file",
    };
    std::string lower(stderr_text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(kPhrases.begin(), kPhrases.end(),
                       [&](std::string_view phrase) { return lower.find(phrase) != std::string::npos; });
}

RecordingEnd recording_end_from(const SidecarOutput& probe, const SidecarOutput& tail, double trim_end_sec) {
    RecordingEnd end;
    if (probe.exit_code != 0) {
        // No index FFprobe can open: nothing of the recording is readable.
        end.ends_early = true;
        return end;
    }
    const ProbeFacts facts = probe_facts(utf8_lossy(probe.stdout_bytes));
    end.has_audio = facts.has_audio;
    end.index_end_sec = std::max(facts.length_sec, facts.counted_end_sec);
    if (const std::optional<double> last = last_packet_end(tail.stdout_bytes)) {
        end.data_end_sec = std::max(0.0, *last - facts.start_sec);
    }
    // A demuxer may say so on opening the file, wherever the cut lies; it
    // matters only where the read stopped before the range's end.
    const bool stopped_short = !end.data_end_sec || *end.data_end_sec < trim_end_sec - kReadSlackSec;
    const bool reported = reports_data_ending_early(tail.stderr_bytes) && stopped_short;
    // An AVI's length is counted from what is there, so a range that runs
    // to that end runs into the frames its header counts and it lacks.
    const bool frames_missing = facts.counted_end_sec - facts.length_sec > kReadSlackSec &&
                                trim_end_sec >= facts.length_sec - kReadSlackSec;
    end.ends_early = tail.exit_code != 0 || reported || frames_missing;
    return end;
}

Result<RecordingEnd> read_recording_end(const AppHandle& app, const std::string& video_path, double trim_start_sec,
                                        double trim_end_sec) {
    Result<std::filesystem::path> ffprobe = sidecar_path(app, "ffprobe");
    if (!ffprobe) return wrap_error("FFprobe バイナリの検索に失敗しました", ffprobe.message());
    Result<std::string> input = video_input(video_path);
    if (!input) return input.error();

    Result<SidecarOutput> probe = run_sidecar("FFprobe", *ffprobe, "ffprobe", probe_args(*input));
    if (!probe) return probe.error();
    // Packet times carry the container's start time; the trim times do not.
    const double start_sec = probe->exit_code == 0 ? probe_facts(utf8_lossy(probe->stdout_bytes)).start_sec : 0;
    const auto us = [&](double seconds) {
        return static_cast<std::int64_t>(std::llround(std::max(0.0, start_sec + seconds) * 1e6));
    };
    const std::int64_t to_us = us(trim_end_sec);
    const std::int64_t from_us = std::max(us(trim_start_sec), to_us - kRecordingTailUs);
    if (probe->exit_code != 0) return recording_end_from(*probe, SidecarOutput{}, trim_end_sec);
    const auto read_from = [&](std::int64_t first_us) {
        return run_sidecar("FFprobe", *ffprobe, "ffprobe", recording_tail_args(*input, first_us, to_us));
    };
    Result<SidecarOutput> tail = read_from(from_us);
    if (!tail) return tail.error();
    RecordingEnd end = recording_end_from(*probe, *tail, trim_end_sec);
    // A seek past where a cut file's data stops may read nothing at all;
    // where it stops is then found from the range's start.
    const bool nothing_in_tail = !end.data_end_sec || *end.data_end_sec + start_sec < from_us / 1e6;
    if (!nothing_in_tail || from_us == us(trim_start_sec)) return end;
    Result<SidecarOutput> whole = read_from(us(trim_start_sec));
    if (!whole) return whole.error();
    return recording_end_from(*probe, *whole, trim_end_sec);
}

}  // namespace qv::media

#include "media/light_video_pieces.h"

#include <algorithm>
#include <mutex>

#include "common/log.h"
#include "common/utf8_text.h"
#include "media/ffprobe_output.h"
#include "media/frame_clock.h"
#include "media/output_file.h"
#include "media/parallel_runs.h"
#include "media/scratch_folder.h"
#include "media/time_text.h"
#include "media/video_packets.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

constexpr std::int64_t kGroupUs = kEncoderGroupFrames * kLightFrameUs;
// Cutting pays when the longest run is at most three quarters of the one
// command's decode.
constexpr std::int64_t kWorthCuttingNum = 3;
constexpr std::int64_t kWorthCuttingDen = 4;
// A plan whose longest run is within a twentieth of the shortest possible
// is as quick.
constexpr std::int64_t kCloseToShortestDivisor = 20;

// A piece's run at 1920x1080 with kDecoderThreads (about 126 MB measured,
// 143 MB with four), a little over; larger pictures take more.
constexpr std::uint64_t kPieceBytesAt1080p = std::uint64_t{124} << 20;
constexpr std::size_t kDecoderThreads = 2;

std::uint64_t piece_bytes(const FrameClock& clock) {
    const std::uint64_t pixels = std::uint64_t{clock.width} * clock.height;
    constexpr std::uint64_t kPixels1080p = 1920 * 1080;
    return kPieceBytesAt1080p * std::max<std::uint64_t>(1, (pixels + kPixels1080p - 1) / kPixels1080p);
}

// Whether the piece holds the planned frames with I-frames just every
// kEncoderGroupFrames from its first.
bool as_planned(const LightVideoPiece& piece, const VideoPackets& packets) {
    const std::size_t count = packets.times_us.size();
    if (piece.kept_frames ? count != static_cast<std::size_t>(piece.warm_up_frames + *piece.kept_frames)
                          : count <= static_cast<std::size_t>(piece.warm_up_frames)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (packets.keyframes[i] != (i % kEncoderGroupFrames == 0)) return false;
    }
    return true;
}

// The concat list: each piece from its first kept frame, and as long as its
// kept frames, so the next begins where the one command has its frame.
std::string join_list(const std::vector<LightVideoPiece>& pieces, const std::vector<VideoPackets>& packets) {
    std::string list = "ffconcat version 1.0\n";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const LightVideoPiece& piece = pieces[i];
        list += "file 'piece" + std::to_string(i) + ".mp4'\n";
        if (piece.warm_up_frames > 0) {
            const std::int64_t in_us = packets[i].times_us[static_cast<std::size_t>(piece.warm_up_frames)];
            list += "inpoint " + microseconds_text(in_us) + "\n";
        }
        if (piece.kept_frames) list += "duration " + microseconds_text(*piece.kept_frames * kLightFrameUs) + "\n";
    }
    return list;
}

// The concat demuxer starts the joined frames at 0; the one command's first
// frame starts where the first piece's does (a frame slot later when the
// range starts on half a slot).
Args join_args(const std::string& list, std::int64_t first_frame_us, const std::string& output) {
    return {"-y", "-f", "concat", "-i", list, "-c", "copy", "-output_ts_offset", microseconds_text(first_frame_us),
            output};
}

std::optional<FrameClock> recording_clock(const fs::path& ffprobe, const std::string& input,
                                          std::optional<std::int64_t>& duration_us) {
    Result<SidecarOutput> run = run_sidecar("FFprobe", ffprobe, "ffprobe", probe_args(input));
    if (!run || run->exit_code != 0) return std::nullopt;
    Result<FfprobeOutput> probe = parse_ffprobe_output(utf8_lossy(run->stdout_bytes));
    if (!probe || !probe->format || !probe->format->duration) return std::nullopt;
    duration_us = seek_text_us(*probe->format->duration);
    return frame_clock_from(*probe);
}

}  // namespace

namespace {

// A piece is at least its warm-up long, so each warm-up encodes frames of
// the range.
std::int64_t shortest_piece_groups(std::int64_t shortest_piece_us) {
    return std::max((shortest_piece_us + kGroupUs - 1) / kGroupUs, kWarmUpFrames / kEncoderGroupFrames);
}

// The pieces of a range starting at `start_us` cut after the given numbers
// of groups, in order; the last runs to the range's end.
std::vector<LightVideoPiece> pieces_at(std::int64_t start_us, const std::vector<std::int64_t>& cuts) {
    std::vector<LightVideoPiece> pieces;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        LightVideoPiece piece;
        const std::int64_t first_group = k == 0 ? 0 : cuts[k - 1];
        piece.start_us = start_us + first_group * kGroupUs;
        if (k > 0) {
            piece.start_us -= kWarmUpFrames * kLightFrameUs;
            piece.warm_up_frames = kWarmUpFrames;
        }
        if (k < cuts.size()) piece.kept_frames = (cuts[k] - first_group) * kEncoderGroupFrames;
        pieces.push_back(piece);
    }
    return pieces;
}

}  // namespace

std::vector<LightVideoPiece> plan_light_video_pieces(std::int64_t start_us, std::int64_t end_us,
                                                     const std::vector<std::int64_t>& keyframes_us,
                                                     std::int64_t shortest_piece_us, std::size_t piece_count) {
    if (end_us <= start_us || start_us < 0 || piece_count < 2) return {};
    const std::int64_t groups = (end_us - start_us) / kGroupUs;
    const std::int64_t shortest_groups = shortest_piece_groups(shortest_piece_us);
    if (groups < 2 * shortest_groups) return {};

    // Where the run of a command starting at `command_start_us` decodes
    // from; the start of the file when no keyframe is known before its seek.
    const auto decode_from = [&](std::int64_t command_start_us) {
        const std::int64_t seek_us = light_video_seek_us(command_start_us);
        const auto after = std::upper_bound(keyframes_us.begin(), keyframes_us.end(), seek_us);
        return after == keyframes_us.begin() ? std::int64_t{0} : *std::prev(after);
    };
    const auto cut_at = [&](std::int64_t group) { return start_us + group * kGroupUs; };
    // The cut after `group` groups: its piece's run decodes from there.
    std::vector<std::int64_t> decode_start(static_cast<std::size_t>(groups));
    for (std::int64_t g = shortest_groups; g + shortest_groups <= groups; ++g) {
        decode_start[static_cast<std::size_t>(g)] = decode_from(cut_at(g) - kWarmUpFrames * kLightFrameUs);
    }
    const std::int64_t first_decode = decode_from(start_us);

    // The cuts (in groups) that keep every run within `longest_us`, using
    // at most piece_count pieces; nothing when they cannot. Each cut goes
    // as late as the run before it allows, since a later cut also decodes
    // from a later keyframe.
    const auto cuts_within = [&](std::int64_t longest_us) -> std::optional<std::vector<std::int64_t>> {
        std::vector<std::int64_t> cuts;
        std::int64_t from_us = first_decode;
        std::int64_t last = 0;
        while (end_us - from_us > longest_us) {
            if (cuts.size() + 1 >= piece_count) return std::nullopt;
            std::int64_t cut = 0;
            for (std::int64_t g = last + shortest_groups; g + shortest_groups <= groups; ++g) {
                if (cut_at(g) - from_us > longest_us) break;
                cut = g;
            }
            if (cut == 0) return std::nullopt;
            cuts.push_back(cut);
            from_us = decode_start[static_cast<std::size_t>(cut)];
            last = cut;
        }
        return cuts;
    };
    // The shortest longest run, to the frame slot.
    const std::int64_t whole_us = end_us - first_decode;
    std::int64_t low = 0, high = whole_us;
    while (high - low > kLightFrameUs) {
        const std::int64_t middle = low + (high - low) / 2;
        (cuts_within(middle) ? high : low) = middle;
    }
    // Pieces whose longest run is not clearly shorter than the one command
    // only add their warm-ups.
    if (high * kWorthCuttingDen > whole_us * kWorthCuttingNum) return {};
    // Each piece more costs its warm-up and lead-in on a core that others
    // may want: the fewest pieces whose longest run is close to the
    // shortest.
    const std::optional<std::vector<std::int64_t>> cuts = cuts_within(high + high / kCloseToShortestDivisor);
    if (!cuts || cuts->empty()) return {};
    return pieces_at(start_us, *cuts);
}

std::vector<LightVideoPiece> equal_light_video_pieces(std::int64_t start_us, std::int64_t end_us,
                                                      std::int64_t shortest_piece_us, std::size_t piece_count) {
    if (end_us <= start_us || start_us < 0) return {};
    const std::int64_t groups = (end_us - start_us) / kGroupUs;
    const std::int64_t count =
        std::min(static_cast<std::int64_t>(piece_count), groups / shortest_piece_groups(shortest_piece_us));
    if (count < 2) return {};
    std::vector<std::int64_t> cuts;
    for (std::int64_t k = 1; k < count; ++k) cuts.push_back(k * (groups / count));
    return pieces_at(start_us, cuts);
}

Args light_video_piece_args(const std::string& input, const LightVideoPiece& piece, double end_sec,
                            std::size_t decoder_threads, const std::string& output) {
    // A whole number of microseconds reads back from its shortest text.
    Args args = light_video_args(input, static_cast<double>(piece.start_us) / 1e6, end_sec, output);
    args.insert(args.begin() + 1, {"-threads", std::to_string(decoder_threads)});
    if (piece.kept_frames) {
        args.insert(args.end() - 1, {"-frames:v", std::to_string(piece.warm_up_frames + *piece.kept_frames)});
    }
    return args;
}

std::optional<Result<SidecarOutput>> light_video_in_pieces(const fs::path& ffmpeg, const fs::path& ffprobe,
                                                           const std::string& input, double start_sec,
                                                           double end_sec, const std::string& output,
                                                           const LightVideoSplit& split) {
    const std::optional<std::int64_t> start_us = seek_text_us(format_seconds(start_sec));
    const std::optional<std::int64_t> end_us = seek_text_us(format_seconds(end_sec));
    if (!start_us || !end_us) return std::nullopt;
    std::optional<std::int64_t> duration_us;
    const std::optional<FrameClock> clock = recording_clock(ffprobe, input, duration_us);
    if (!clock || !duration_us) {
        log_line("light video: one command for a recording of unknown frame timing");
        return std::nullopt;
    }

    const std::size_t most = split.most_pieces ? split.most_pieces : parallel_limit(piece_bytes(*clock));
    const std::int64_t range_end_us = std::min(*end_us, *duration_us);
    const std::vector<LightVideoPiece> pieces =
        split.equal_pieces
            ? equal_light_video_pieces(*start_us, range_end_us, split.shortest_piece_us, most)
            : plan_light_video_pieces(
                  *start_us, range_end_us,
                  recording_keyframes(ffprobe, input, *clock, light_video_seek_us(*start_us), range_end_us),
                  split.shortest_piece_us, most);
    if (pieces.empty()) {
        log_line("light video: one command for a range of " + microseconds_text(*end_us - *start_us) + " s");
        return std::nullopt;
    }
    std::string starts;
    for (const LightVideoPiece& piece : pieces) starts += " " + microseconds_text(piece.start_us);
    log_line("light video: " + std::to_string(pieces.size()) + " pieces, at most " + std::to_string(most) +
             " side by side, starting at" + starts + " s");
    Result<ScratchFolder> scratch = ScratchFolder::create("light_video_");
    if (!scratch) return std::nullopt;
    const std::size_t decoder_threads =
        std::clamp<std::size_t>(parallel_limit(0) / std::min(most, pieces.size()), 1, kDecoderThreads);

    // A run that could not take place fails the command with its own text;
    // a piece FFmpeg refused or that came out otherwise than planned leaves
    // the range to the one command.
    std::mutex mutex;
    std::optional<Error> run_error;
    std::vector<VideoPackets> packets(pieces.size());
    const auto could_not_run = [&](const Error& error) {
        std::lock_guard lock(mutex);
        if (!run_error) run_error = error;
        return error.message;
    };
    const auto piece_path = [&](std::size_t i) {
        return path_text(scratch->path() / ("piece" + std::to_string(i) + ".mp4"));
    };
    const std::optional<RunFailure> failure = run_indexed(
        pieces.size(),
        [&](std::size_t i) -> std::optional<std::string> {
            if (auto failure = reserve_output(piece_path(i))) return "piece " + std::to_string(i) + ": " + *failure;
            Result<SidecarOutput> run =
                run_sidecar("FFmpeg", ffmpeg, "ffmpeg",
                            light_video_piece_args(input, pieces[i], end_sec, decoder_threads, piece_path(i)));
            if (!run) return could_not_run(run.error());
            if (run->exit_code != 0) return failure_message("light video piece", *run);
            Result<SidecarOutput> probe =
                run_sidecar("FFprobe", ffprobe, "ffprobe", packets_args("file:" + piece_path(i)));
            if (!probe) return could_not_run(probe.error());
            std::optional<VideoPackets> read = read_packets(probe->stdout_bytes);
            if (probe->exit_code != 0 || !read || !as_planned(pieces[i], *read)) {
                return "piece " + std::to_string(i) + " is not as planned";
            }
            packets[i] = std::move(*read);
            return std::nullopt;
        },
        most);
    if (run_error) return Result<SidecarOutput>(*run_error);
    if (failure) {
        log_line("light video: one command after all: " + failure->text);
        return std::nullopt;
    }

    const fs::path list = scratch->path() / "pieces.ffconcat";
    if (write_file_in(scratch->folder(), list.filename(), join_list(pieces, packets), true)) return std::nullopt;
    return run_sidecar("FFmpeg", ffmpeg, "ffmpeg", join_args("file:" + path_text(list), packets.front().times_us.front(), output));
}

}  // namespace qv::media

/*
 * Gets many still frames out of few FFmpeg runs. extract_grouped_frames turns the wanted times
 * into microseconds, plans groups of neighbours, probes the recording for its frame clock and then
 * starts one run per group, several at a time. Each run's select filter keeps the picked frames
 * and showinfo logs their timestamps, and those timestamps tell which numbered file belongs to
 * which time. A step that fails leaves its times without a file, which tells the caller to use the
 * one-image command for them.
 */
#include "media/frame_groups.h"

#include <algorithm>
#include <charconv>

#include "common/files.h"
#include "media/ffprobe_output.h"
#include "media/output_file.h"
#include "media/parallel_runs.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/time_text.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {


// Roughly what one grouped run on one thread takes besides its pictures,
// and per pixel of the recording (some 90 MiB at 1080p).
constexpr std::uint64_t kRunBaseBytes = std::uint64_t{24} << 20;
constexpr std::uint64_t kRunBytesPerPixel = 32;

}  // namespace

// A missing program, a failed run, unreadable output and an unsettled clock all end in the same
// empty result, since the caller falls back in the same way for each.
std::optional<FrameClock> probe_frame_clock(const AppHandle& app, const std::string& input) {
    Result<fs::path> ffprobe = sidecar_path(app, "ffprobe");
    if (!ffprobe) return std::nullopt;
    Result<SidecarOutput> run = run_sidecar("FFprobe", *ffprobe, "ffprobe", probe_args(input));
    if (!run || run->exit_code != 0) return std::nullopt;
    Result<FfprobeOutput> probe = parse_ffprobe_output(run->stdout_bytes);
    if (!probe) return std::nullopt;
    return frame_clock_from(*probe);
}

// "gte(pts,P)*not(gte(prev_pts,P))" keeps the first frame at or after P; the
// first frame after the seek has no previous one (NAN), which counts as
// before P.
std::string select_frames_filter(const std::vector<std::int64_t>& picks) {
    // The sum acts as an "or": a frame is kept when at least one term is 1, and a frame that meets
    // two picks sums to 2 but is still written once. The quotes keep the commas from being read as
    // the end of the filter.
    std::string expression;
    for (std::int64_t pick : picks) {
        const std::string p = std::to_string(pick);
        if (!expression.empty()) expression += "+";
        expression += "gte(pts," + p + ")*not(gte(prev_pts," + p + "))";
    }
    return "select='" + expression + "'";
}

std::vector<FrameGroup> plan_frame_groups(const std::vector<std::optional<std::int64_t>>& times_us,
                                          std::size_t most_per_group) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < times_us.size(); ++i) {
        if (times_us[i]) order.push_back(i);
    }
    // A stable sort over indexes leaves the caller's times untouched and keeps equal times in
    // their given order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return *times_us[a] < *times_us[b]; });

    std::vector<FrameGroup> groups;
    FrameGroup current;
    const auto close = [&] {
        // A single time is dropped here, so its index appears in no group and its own command
        // settles it.
        if (current.members.size() >= 2) groups.push_back(std::move(current));
        current = FrameGroup{};
    };
    for (std::size_t index : order) {
        if (!current.members.empty()) {
            // The gap is measured from the latest member, not the first, so a row of close times
            // can grow far longer than kJoinGapUs.
            const bool near = *times_us[index] - *times_us[current.members.back()] <= kJoinGapUs;
            // A share of the cores is worth a seek only once it spans enough
            // of the row; the command line bounds every group.
            const bool spans = *times_us[current.members.back()] - *times_us[current.members.front()] >= kLeastSplitSpanUs;
            // With times 3 s apart and most_per_group 2, the times 0 to 12 s stay together: when
            // 12 arrives the span is only 9 s, and when 15 arrives it is 12 s, so 15 opens the
            // next group.
            const bool full = current.members.size() >= std::max<std::size_t>(most_per_group, 2) && spans;
            if (!near || full || current.members.size() >= kMostPerGroup) close();
        }
        current.members.push_back(index);
    }
    // The loop closes a group only when a later time arrives, so the last one has to be closed
    // here.
    close();
    return groups;
}

// The order matters: "-ss" and "-t" stand before "-i" and so limit what is read. showinfo comes
// after select, so it logs just the kept frames, and passthrough neither repeats nor drops any, so
// the nth logged line describes the nth file.
Args grouped_frames_args(const std::string& seek_text, const std::string& duration_text, const std::string& input,
                         const std::vector<std::int64_t>& picks, const std::string& scale_filter,
                         const std::string& output_pattern) {
    // Once each pick has its own frame there is nothing left to keep, so the
    // run ends there instead of reading on to the end of its window; picks
    // that share a frame leave fewer frames, and the run reads on as before.
    return with_one_thread({"-y", "-nostats", "-ss", seek_text, "-t", duration_text, "-i", input, "-vf",
                            select_frames_filter(picks) + ",showinfo," + scale_filter, "-fps_mode", "passthrough",
                            "-frames:v", std::to_string(picks.size()), output_pattern});
}

std::optional<std::vector<std::int64_t>> shown_frame_pts(std::string_view log, std::string_view filter_tag) {
    // "[Parsed_showinfo_1 @ 0x...] n:   3 pts:  46080 pts_time:3 ..."
    std::vector<std::int64_t> pts;
    const std::string_view frame_mark = "] n:";
    const std::string_view pts_mark = " pts:";
    for (std::size_t at = log.find(frame_mark); at != std::string_view::npos; at = log.find(frame_mark, at + 1)) {
        const std::size_t tag = log.rfind('[', at);
        // The tag between the brackets must match too, since other text in the log, such as a file
        // name, can contain "] n:".
        if (tag == std::string_view::npos || log.substr(tag + 1, at - tag - 1).substr(0, filter_tag.size()) != filter_tag) {
            continue;
        }
        const std::size_t line_end = std::min(log.find('\n', at), log.size());
        // The search stops at the line's end, so a line without a timestamp cannot borrow the next
        // line's.
        const std::size_t found = log.substr(0, line_end).find(pts_mark, at);
        if (found == std::string_view::npos) return std::nullopt;
        std::size_t digits = found + pts_mark.size();
        while (digits < line_end && log[digits] == ' ') ++digits;
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(log.data() + digits, log.data() + line_end, value);
        // One unreadable timestamp discards the whole list, as skipping it would shift the number
        // of each later file.
        if (ec != std::errc() || end == log.data() + digits) return std::nullopt;
        pts.push_back(value);
    }
    return pts;
}

std::optional<std::size_t> frame_of_pick(const std::vector<std::int64_t>& shown, std::int64_t pick) {
    auto frame = std::find_if(shown.begin(), shown.end(), [&](std::int64_t pts) { return pts >= pick; });
    if (frame == shown.end()) return std::nullopt;
    // Image sequences count from 1: with frames at 0, 512 and 1024, a pick of 500 gives file 2.
    return static_cast<std::size_t>(frame - shown.begin()) + 1;
}

std::string pattern_escaped(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

std::size_t runs_at_once(const FrameClock& clock) {
    // Widening before the product avoids a 32-bit overflow. A size missing from the probe is 0 and
    // takes the typical estimate instead.
    const std::uint64_t pixels = std::uint64_t{clock.width} * clock.height;
    return parallel_limit(pixels ? kRunBaseBytes + pixels * kRunBytesPerPixel : kTypicalRunBytes);
}

std::vector<std::optional<fs::path>> extract_grouped_frames(const AppHandle& app, const fs::path& ffmpeg,
                                                            const std::string& input, const std::vector<double>& times,
                                                            const std::vector<bool>& wanted,
                                                            const std::string& scale_filter, const fs::path& scratch) {
    std::vector<std::optional<fs::path>> files(times.size());
    std::vector<std::optional<std::int64_t>> times_us(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Going through the seek text makes the time the one FFmpeg would read, not the double's
        // own value. Times beyond the end of `wanted` count as unwanted.
        if (i < wanted.size() && wanted[i]) times_us[i] = seek_text_us(format_seconds(times[i]));
    }
    // Without two neighbouring times there is nothing to group, nor to probe for.
    if (plan_frame_groups(times_us, times_us.size()).empty()) return files;
    const std::optional<FrameClock> clock = probe_frame_clock(app, input);
    if (!clock) return files;

    const std::size_t at_once = runs_at_once(*clock);
    const std::size_t wanted_count =
        std::count_if(times_us.begin(), times_us.end(), [](const auto& t) { return t.has_value(); });
    // Rounded up, this aims at two groups per parallel slot: 290 times on 8 slots give 305 / 16 =
    // 19 per group, while 14 times give 1, raised to kFewestPerGroup.
    const std::size_t per_group =
        std::clamp((wanted_count + 2 * at_once - 1) / (2 * at_once), kFewestPerGroup, kMostPerGroup);
    const std::vector<FrameGroup> groups = plan_frame_groups(times_us, per_group);

    // Each group writes only its own members' entries of `files`.
    (void)run_indexed(
        groups.size(),
        [&](std::size_t g) -> std::optional<std::string> {
            const std::vector<std::size_t>& members = groups[g].members;
            const std::int64_t first_us = *times_us[members.front()];
            const std::int64_t first_kept = first_kept_pts(*clock, first_us);
            std::vector<std::int64_t> picks;
            // After the seek FFmpeg counts timestamps from the first kept tick, so the picks are
            // relative to it and the first one is 0.
            for (std::size_t m : members) picks.push_back(first_kept_pts(*clock, *times_us[m]) - first_kept);
            std::vector<std::int64_t> distinct = picks;
            // Members are in rising order and rescaling keeps that order, so equal picks are
            // adjacent and unique removes them all. At 1/30, times 0.5 and 0.51 both give tick 15
            // and need one term.
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

            // The group number keeps the files of runs going at the same time apart in the shared
            // folder.
            const std::string prefix = "group" + std::to_string(g) + "_";
            if (reserve_numbered_outputs((scratch / prefix).string(), distinct.size())) return std::nullopt;
            // For members at 2 s and 5 s this reads "-ss 2.000000 -t 4.000000", the last second
            // being kReadPastUs.
            const Args args = grouped_frames_args(
                microseconds_text(first_us), microseconds_text(*times_us[members.back()] - first_us + kReadPastUs),
                input, distinct, scale_filter, pattern_escaped((scratch / prefix).string()) + "%d.png");
            Result<SidecarOutput> run = run_sidecar("FFmpeg", ffmpeg, "ffmpeg", args);
            if (!run || run->exit_code != 0) return std::nullopt;

            const std::optional<std::vector<std::int64_t>> shown_pts = shown_frame_pts(run->stderr_bytes);
            if (!shown_pts) return std::nullopt;
            const std::vector<std::int64_t>& shown = *shown_pts;
            for (std::size_t k = 0; k < members.size(); ++k) {
                // No frame at or after the pick: the time lies past what was read.
                const std::optional<std::size_t> frame = frame_of_pick(shown, picks[k]);
                if (!frame) continue;
                // Two times on one frame receive the same path, so a caller that moves or deletes
                // one entry's file takes it from the other as well.
                const fs::path file = scratch / (prefix + std::to_string(*frame) + ".png");
                if (is_written_output(file)) files[members[k]] = file;
            }
            return std::nullopt;
        },
        at_once);
    return files;
}

}  // namespace qv::media

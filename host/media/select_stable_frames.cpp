#include <sys/stat.h>
#include <unistd.h>

#include "common/uuid.h"
#include "media/frame_score.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/page_input.h"
#include "media/parallel_runs.h"
#include "media/png_frame.h"
#include "media/session_folder.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

// The page asks for 5; each candidate costs one FFmpeg run per time.
constexpr std::uint32_t kMaxCandidates = 100;

bool is_nonempty_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

struct ExtractedFrame {
    std::uint32_t candidate;
    fs::path file;
};

// Removes every frame file a run may have written, counted or not, and
// then the scratch folder when nothing else is in it.
class ScratchFolder {
public:
    explicit ScratchFolder(fs::path folder) : folder_(std::move(folder)) {}
    ~ScratchFolder() {
        remove_frames();
        ::rmdir(folder_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    fs::path frame_file(size_t time_index, std::uint32_t candidate) {
        written_.push_back(folder_ / ("sf_" + std::to_string(time_index) + "_" + std::to_string(candidate) + ".png"));
        return written_.back();
    }
    void remove_frames() {
        for (const fs::path& file : written_) ::unlink(file.c_str());
        written_.clear();
    }

private:
    fs::path folder_;
    std::vector<fs::path> written_;
};

}  // namespace

Result<std::vector<double>> select_stable_frames(const AppHandle& app, const std::string& video_path,
                                                 const std::vector<double>& timestamps, double range_sec,
                                                 std::uint32_t num_candidates) {
    if (num_candidates > kMaxCandidates) {
        return make_error("候補フレーム数が多すぎます（最大 " + std::to_string(kMaxCandidates) +
                          "）: " + std::to_string(num_candidates));
    }
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
    Result<std::string> input = video_input(video_path);
    if (!input) return input.error();
    Result<fs::path> media_root = ensure_media_root();
    if (!media_root) return wrap_error("一時ディレクトリの作成に失敗しました", media_root.message());
    const fs::path scratch_path = *media_root / ("smart_frame_" + new_uuid_v4());
    if (auto failure = create_private_folder(scratch_path)) {
        return wrap_error("一時ディレクトリの作成に失敗しました", *failure);
    }
    ScratchFolder scratch(scratch_path);

    // Every probe of the request runs at once, as far as the cores go;
    // the scoring then goes time by time as before.
    struct Probe {
        size_t time_index;
        std::uint32_t candidate;
        fs::path file;
        bool extracted = false;
    };
    std::vector<std::vector<double>> times_of(timestamps.size());
    std::vector<Probe> probes;
    for (size_t i = 0; i < timestamps.size(); ++i) {
        times_of[i] = candidate_times(timestamps[i], range_sec, num_candidates);
        for (std::uint32_t k = 0; k < times_of[i].size(); ++k) probes.push_back({i, k, scratch.frame_file(i, k)});
    }
    std::optional<RunFailure> failure = run_indexed(probes.size(), [&](size_t p) -> std::optional<std::string> {
        Probe& probe = probes[p];
        Result<SidecarOutput> run = run_sidecar(
            "FFmpeg", *ffmpeg, "ffmpeg",
            frame_probe_args(times_of[probe.time_index][probe.candidate], *input, probe.file.string()));
        if (!run) return wrap_error("FFmpeg フレーム抽出に失敗しました", run.message()).message;
        probe.extracted = run->exit_code == 0 && is_nonempty_file(probe.file);
        return std::nullopt;
    });
    if (failure) return make_error(failure->text);

    std::vector<double> results;
    results.reserve(timestamps.size());
    size_t next_probe = 0;
    for (size_t i = 0; i < timestamps.size(); ++i) {
        std::vector<ExtractedFrame> extracted;
        for (; next_probe < probes.size() && probes[next_probe].time_index == i; ++next_probe) {
            if (probes[next_probe].extracted) extracted.push_back({probes[next_probe].candidate, probes[next_probe].file});
        }
        std::vector<DecodedFrame> decoded;
        if (extracted.size() >= 2) {
            for (const ExtractedFrame& frame : extracted) {
                if (auto rgb = decode_png_rgb(frame.file)) decoded.push_back({frame.candidate, std::move(*rgb)});
            }
        }
        std::optional<std::uint32_t> chosen = steadiest_candidate(decoded);
        results.push_back(chosen ? times_of[i][*chosen] : timestamps[i]);
    }
    return results;
}

}  // namespace qv::media

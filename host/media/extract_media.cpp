#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "common/files.h"
#include "common/utf8_text.h"
#include "media/analysis_media.h"
#include "media/ffprobe_output.h"
#include "media/media_args.h"
#include "media/light_video_pieces.h"
#include "media/media_commands.h"
#include "media/output_file.h"
#include "media/page_input.h"
#include "media/scratch_folder.h"
#include "media/session_folder.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/video_info.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

// An MP3 file this small holds no more than its headers.
constexpr std::uint64_t kSmallestAudioFile = 1024;
constexpr const char* kTempCreateFailed = "一時ディレクトリの作成に失敗しました";

constexpr const char* kAudioFailed = "音声抽出に失敗しました";
constexpr const char* kNoAudio = "音声データが検出されませんでした（音声なしの動画の可能性があります）";

// Whether FFprobe reads the recording and finds no sound track in it: the
// FFmpeg run then failed for that, which the user is told in plain words.
bool recording_without_sound(const AppHandle& app, const std::string& video_path) {
    Result<fs::path> ffprobe = sidecar_path(app, "ffprobe");
    Result<std::string> input = video_input(video_path);
    if (!ffprobe || !input) return false;
    Result<SidecarOutput> run = run_sidecar("FFprobe", *ffprobe, "ffprobe", probe_args(*input));
    if (!run || run->exit_code != 0) return false;
    Result<FfprobeOutput> output = parse_ffprobe_output(utf8_lossy(run->stdout_bytes));
    if (!output || !output->format) return false;
    Result<VideoInfo> info = video_info_from(*output, video_path);
    return info && !info->has_audio;
}

// Runs FFmpeg (found at `ffmpeg`) over [start, end) of `input` into `output`.
using ExtractionRun = Result<SidecarOutput> (*)(const AppHandle&, const fs::path& ffmpeg, const std::string& input,
                                                double start_sec, double end_sec, const std::string& output);

struct Extraction {
    const char* output_name;
    ExtractionRun run;
    const char* failure_label;
    std::uint64_t smallest_output;  // a smaller file holds nothing; 0: not checked
};

Result<SidecarOutput> run_audio(const AppHandle&, const fs::path& ffmpeg, const std::string& input, double start_sec,
                                double end_sec, const std::string& output) {
    return run_sidecar("FFmpeg", ffmpeg, "ffmpeg", audio_args(input, start_sec, end_sec, output));
}

// In pieces on all cores where that gives the same frames, else the one
// command.
Result<SidecarOutput> run_light_video(const AppHandle& app, const fs::path& ffmpeg, const std::string& input,
                                      double start_sec, double end_sec, const std::string& output) {
    if (Result<fs::path> ffprobe = sidecar_path(app, "ffprobe")) {
        if (auto joined = light_video_in_pieces(ffmpeg, *ffprobe, input, start_sec, end_sec, output)) return *joined;
    }
    return run_sidecar("FFmpeg", ffmpeg, "ffmpeg", light_video_args(input, start_sec, end_sec, output));
}

// FFmpeg writes by name, so it writes into a private folder, into an
// output made there first (output_file.h); only a finished, large enough
// regular file moves into the session folder, by descriptor, so a link
// planted in either place is removed and never written through.
Result<fs::path> run_extraction(const AppHandle& app, const Extraction& extraction, const std::string& video_path,
                                const std::string& session_id, double start_sec, double end_sec) {
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
    Result<std::string> input = video_input(video_path);
    if (!input) return input.error();
    Result<OpenedFolder> session = open_session_folder(session_id);
    if (!session) return session.error();
    Result<ScratchFolder> scratch = ScratchFolder::create("extraction_");
    if (!scratch) return wrap_error(kTempCreateFailed, scratch.message());

    const fs::path output = scratch->path() / extraction.output_name;
    if (auto failure = reserve_output(output)) return wrap_error(kTempCreateFailed, *failure);
    Result<SidecarOutput> run = extraction.run(app, *ffmpeg, *input, start_sec, end_sec, output.string());
    if (!run) return run.error();
    if (run->exit_code != 0) return make_error(failure_message(extraction.failure_label, *run));
    if (extraction.smallest_output > 0) {
        const OpenedFile made = open_regular_file_at(output);
        if (!made.ok()) {
            return wrap_error("音声ファイルの確認に失敗しました", made.error == kNotRegularFile ? kOutputNotRegular : made.error);
        }
        if (made.size < extraction.smallest_output) {
            return make_error(kNoAudio);
        }
    }
    // Nothing written (an empty output) leaves the session as it was.
    Result<bool> moved = move_output(output, *session, extraction.output_name);
    if (!moved) return wrap_error(extraction.failure_label, moved.message());
    if (!*moved && extraction.smallest_output > 0) return make_error(kNoAudio);
    return session->named / extraction.output_name;
}

}  // namespace

Result<std::string> extract_audio(const AppHandle& app, const std::string& video_path, const std::string& session_id,
                                  double trim_start_sec, double trim_end_sec) {
    static constexpr Extraction audio{kAudioFile, run_audio, kAudioFailed, kSmallestAudioFile};
    Result<fs::path> output = run_extraction(app, audio, video_path, session_id, trim_start_sec, trim_end_sec);
    if (!output && output.message().starts_with(kAudioFailed) && recording_without_sound(app, video_path)) {
        return make_error(kNoAudio);
    }
    if (!output) return output.error();
    return path_text(*output);
}

Result<std::string> create_light_video(const AppHandle& app, const std::string& video_path,
                                       const std::string& session_id, double trim_start_sec, double trim_end_sec) {
    static constexpr Extraction light_video{kLightVideoFile, run_light_video, "軽量動画の生成に失敗しました", 0};
    Result<fs::path> output = run_extraction(app, light_video, video_path, session_id, trim_start_sec, trim_end_sec);
    if (!output) return output.error();
    return path_text(*output);
}

}  // namespace qv::media

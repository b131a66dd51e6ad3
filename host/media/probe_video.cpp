/*
 * Runs ffprobe on a video file and turns what it prints into a VideoInfo. The program is looked up
 * first, then the path is checked, then ffprobe runs and its output is parsed; the first step that
 * fails gives the error.
 */
#include <cerrno>
#include <sys/stat.h>

#include "common/files.h"
#include "common/log.h"
#include "common/utf8_text.h"
#include "media/ffprobe_output.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/page_input.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/video_info.h"

namespace qv::media {

Result<VideoInfo> probe_video(const AppHandle& app, const std::string& path) {
    Result<std::filesystem::path> ffprobe = sidecar_path(app, "ffprobe");
    if (!ffprobe) return wrap_error("FFprobe バイナリの検索に失敗しました", ffprobe.message());
    const std::string ffprobe_text = path_text(*ffprobe);

    struct stat info {};
    // The whole text is taken as a file path, so `concat:a.mp4` fails here unless a file of that
    // very name exists. stat follows links, so a link to a regular file passes the check below.
    if (::stat(path.c_str(), &info) != 0) {
        return make_error("動画ファイルにアクセスできません: " + os_error_text(errno) + " (path: " + path +
                          ", ffprobe: " + ffprobe_text + ")");
    }
    if (!S_ISREG(info.st_mode)) return make_error("動画ファイルではありません: " + path);

    log_line("probe_video: ffprobe=" + ffprobe_text + " path=" + path + " size=" + std::to_string(info.st_size));

    Result<SidecarOutput> run = run_sidecar("FFprobe", *ffprobe, "ffprobe", probe_args(file_protocol_input(path)));
    if (!run) return run.error();
    if (run->exit_code != 0) {
        std::string message = failure_message("動画ファイルの解析に失敗しました", *run);
        log_line("probe_video 失敗: " + message);
        return make_error(message + " path=" + path);
    }

    Result<FfprobeOutput> output = parse_ffprobe_output(utf8_lossy(run->stdout_bytes));
    if (!output) return wrap_error("FFprobe の出力を解析できませんでした", output.message());
    return video_info_from(*output, path);
}

}  // namespace qv::media

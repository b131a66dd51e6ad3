#include "common/files.h"
#include "media/image_id.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/page_input.h"
#include "media/parallel_runs.h"
#include "media/session_folder.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/unicode_text.h"

namespace fs = std::filesystem;

namespace qv::media {

Result<std::vector<std::string>> extract_screenshots(const AppHandle& app, const std::string& video_path,
                                                     const std::string& session_id,
                                                     const std::vector<double>& timestamps,
                                                     const std::vector<std::string>& image_ids) {
    if (timestamps.size() != image_ids.size()) return make_error("timestamps と image_ids の数が一致しません");
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
    Result<std::string> input = video_input(video_path);
    if (!input) return input.error();
    Result<fs::path> session = ensure_session_dir(session_id);
    if (!session) return session.error();
    const fs::path folder = screenshots_folder(*session);
    if (auto failure = create_private_folder(folder)) {
        return wrap_error("スクリーンショットディレクトリの作成に失敗しました", *failure);
    }

    // Ids are checked in order: the images before a bad id are made, as
    // when each took its turn, and none after it.
    size_t valid = 0;
    while (valid < image_ids.size() && is_valid_image_id(image_ids[valid])) ++valid;

    std::vector<std::string> paths;
    for (size_t i = 0; i < valid; ++i) paths.push_back(path_text(folder / (image_ids[i] + ".png")));
    // One id twice writes one file twice; those runs keep their order.
    std::optional<RunFailure> failure = run_indexed(valid, [&](size_t i) -> std::optional<std::string> {
        const std::string& id = image_ids[i];
        for (size_t earlier = 0; earlier < i; ++earlier) {
            if (image_ids[earlier] == id) return std::nullopt;
        }
        for (size_t k = i; k < valid; ++k) {
            if (image_ids[k] != id) continue;
            const fs::path output = folder / (id + ".png");
            const std::string failed = "スクリーンショットの抽出に失敗しました (" + id + "): ";
            Result<SidecarOutput> run =
                run_sidecar("FFmpeg", *ffmpeg, "ffmpeg", screenshot_args(timestamps[k], *input, output.string()));
            if (!run) return failed + run.message();
            if (run->exit_code != 0) return failed + failure_message("FFmpeg エラー", *run);
        }
        return std::nullopt;
    });
    if (failure) return make_error(failure->text);
    if (valid < image_ids.size()) return make_error(invalid_image_id_message(image_ids[valid]));
    return paths;
}

}  // namespace qv::media

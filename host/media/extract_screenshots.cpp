#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "common/files.h"
#include "common/utf8_text.h"
#include "media/frame_clock.h"
#include "media/frame_groups.h"
#include "media/image_id.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/output_file.h"
#include "media/page_input.h"
#include "media/parallel_runs.h"
#include "media/ready_pictures.h"
#include "media/screenshot_file.h"
#include "media/scratch_folder.h"
#include "media/session_folder.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/time_text.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

// Writes, from grouped runs, the screenshots of ids asked once (an id asked
// twice keeps its runs in order below); answers which are in place.
std::vector<bool> place_grouped_frames(const AppHandle& app, const fs::path& ffmpeg, const std::string& video_path,
                                       const std::string& input, const OpenedFolder& folder,
                                       const ScratchFolder& scratch, const std::vector<double>& times,
                                       const std::vector<std::string>& ids) {
    std::vector<bool> settled(ids.size(), false);
    std::map<std::string, size_t> uses;
    for (const std::string& id : ids) ++uses[id];
    std::vector<bool> wanted(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) wanted[i] = uses[ids[i]] == 1;

    // Pictures the stable-frame search made for these times come first;
    // grouped runs make the rest.
    std::vector<std::optional<fs::path>> grouped(ids.size());
    const std::optional<ReadyPictures> ready = take_ready_pictures(video_path);
    if (ready) {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (!wanted[i]) continue;
            const std::optional<std::int64_t> us = seek_text_us(format_seconds(times[i]));
            const auto found = us ? ready->by_seek_us.find(*us) : ready->by_seek_us.end();
            if (found == ready->by_seek_us.end()) continue;
            grouped[i] = found->second;
            wanted[i] = false;
        }
    }
    const std::vector<std::optional<fs::path>> made =
        extract_grouped_frames(app, ffmpeg, input, times, wanted, kScreenshotScale, scratch.path());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (made[i]) grouped[i] = made[i];
    }
    // Two times can fall on one frame; its file is copied for all but the last.
    std::map<fs::path, size_t> readers;
    for (const auto& file : grouped) {
        if (file) ++readers[*file];
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!grouped[i]) continue;
        const std::string name = ids[i] + ".png";
        if (--readers[*grouped[i]] > 0) {
            settled[i] = !copy_picture_file(*grouped[i], folder, name);
        } else {
            // Only the regular file written there moves; anything else is
            // removed and left to the picture's own run.
            const Result<bool> moved = move_output(*grouped[i], folder, name);
            settled[i] = moved.ok() && *moved;
        }
    }
    return settled;
}

}  // namespace

Result<std::vector<std::string>> extract_screenshots(const AppHandle& app, const std::string& video_path,
                                                     const std::string& session_id,
                                                     const std::vector<double>& timestamps,
                                                     const std::vector<std::string>& image_ids) {
    if (timestamps.size() != image_ids.size()) return make_error("timestamps と image_ids の数が一致しません");
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
    Result<std::string> input = video_input(video_path);
    if (!input) return input.error();
    Result<OpenedFolder> session = open_session_folder(session_id);
    if (!session) return session.error();
    const OpenedFolder folder = open_folder_in(*session, kScreenshotsFolder, true);
    if (!folder.ok()) return wrap_error("スクリーンショットディレクトリの作成に失敗しました", folder.error);
    // FFmpeg writes by name: into a private folder, from which each picture
    // moves into the store by descriptor.
    Result<ScratchFolder> scratch = ScratchFolder::create("screenshot_frames_");
    if (!scratch) return wrap_error("スクリーンショットディレクトリの作成に失敗しました", scratch.message());

    // Ids are checked in order: the images before a bad id are made, as
    // when each took its turn, and none after it.
    size_t valid = 0;
    while (valid < image_ids.size() && is_valid_image_id(image_ids[valid])) ++valid;

    std::vector<std::string> paths;
    for (size_t i = 0; i < valid; ++i) paths.push_back(path_text(folder.named / (image_ids[i] + ".png")));
    const std::vector<bool> settled =
        place_grouped_frames(app, *ffmpeg, video_path, *input, folder, *scratch,
                             {timestamps.begin(), timestamps.begin() + valid},
                             {image_ids.begin(), image_ids.begin() + valid});
    // Ids asked once at the same time share one run: the same command at
    // the same time writes the same bytes (a long manual's steps crowd into
    // the same seconds, and its candidates past the end all fall on it).
    std::map<std::string, size_t> uses;
    for (size_t i = 0; i < valid; ++i) ++uses[image_ids[i]];
    std::vector<std::optional<size_t>> same_run_as(valid);
    std::map<double, size_t> first_at;
    for (size_t i = 0; i < valid; ++i) {
        if (settled[i] || uses[image_ids[i]] != 1) continue;
        const auto [first, fresh] = first_at.emplace(timestamps[i], i);
        if (!fresh) same_run_as[i] = first->second;
    }
    // One id twice writes one file twice; those runs keep their order. The
    // asks of each id, found once: a long list is not searched per id.
    std::map<std::string_view, std::vector<size_t>> asks;
    for (size_t i = 0; i < valid; ++i) asks[image_ids[i]].push_back(i);
    std::optional<RunFailure> failure = run_indexed(valid, [&](size_t i) -> std::optional<std::string> {
        if (settled[i] || same_run_as[i]) return std::nullopt;
        const std::string& id = image_ids[i];
        const std::vector<size_t>& of_id = asks.at(id);
        if (of_id.front() != i) return std::nullopt;
        for (size_t k : of_id) {
            const std::string made = "shot" + std::to_string(k) + ".png";
            const fs::path output = scratch->path() / made;
            const std::string failed = "スクリーンショットの抽出に失敗しました (" + id + "): ";
            if (auto reserved = reserve_output(output)) return failed + *reserved;
            Result<SidecarOutput> run =
                run_sidecar("FFmpeg", *ffmpeg, "ffmpeg", screenshot_args(timestamps[k], *input, output.string()));
            if (!run) return failed + run.message();
            if (run->exit_code != 0) return failed + failure_message("FFmpeg エラー", *run);
            // A time past the end writes nothing, and leaves nothing to move.
            if (Result<bool> moved = move_output(output, folder, id + ".png"); !moved) return failed + moved.message();
        }
        return std::nullopt;
    });
    if (failure) return make_error(failure->text);
    for (size_t i = 0; i < valid; ++i) {
        if (!same_run_as[i]) continue;
        // A time past the end writes nothing, for every id that asked for it.
        const std::string made = image_ids[*same_run_as[i]] + ".png";
        struct stat info {};
        if (::fstatat(folder.fd.get(), made.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (auto failure = copy_picture_file(folder.pinned() / made, folder, image_ids[i] + ".png")) {
            return make_error("スクリーンショットの抽出に失敗しました (" + image_ids[i] + "): " + *failure);
        }
    }
    if (valid < image_ids.size()) return make_error(invalid_image_id_message(image_ids[valid]));
    return paths;
}

}  // namespace qv::media

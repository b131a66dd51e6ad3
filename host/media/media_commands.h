// The media and screenshot commands the page calls. Each returns a value or
// the user-facing error text. They run on worker threads, several at once,
// and share no state: every call looks its side program up again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/bytes.h"
#include "common/result.h"
#include "media/screenshot_plan.h"

namespace qv::media {

// What probe_video answers about a video file.
struct VideoInfo {
    std::string filename;      // without its folder
    double duration_sec = 0;   // written as null when not finite
    std::string resolution;    // "{width}x{height}"
    std::string codec;         // display name, e.g. "H.264"
    std::uint64_t file_size = 0;
    // What callers may ignore: the length from the recording's first
    // timestamp to its end (a recording cut from a stream starts late, and
    // some containers count `duration_sec` from zero), and whether it has
    // a sound track, without which it cannot be analysed.
    double length_sec = 0;
    bool has_audio = false;
};

void to_json(nlohmann::ordered_json& j, const VideoInfo& info);

Result<VideoInfo> probe_video(const AppHandle& app, const std::string& path);

// The answer of an analysis command that an analysis cancel stopped, or
// that was still queued when the cancel came (see process_run.h).
inline constexpr const char* kAnalysisCancelledMessage = "解析がキャンセルされました";

// Each answers with the path of "audio.mp3" / "light_video.mp4" in the
// session folder.
Result<std::string> extract_audio(const AppHandle& app, const std::string& video_path, const std::string& session_id,
                                  double trim_start_sec, double trim_end_sec);
Result<std::string> create_light_video(const AppHandle& app, const std::string& video_path,
                                       const std::string& session_id, double trim_start_sec, double trim_end_sec);

// Removes the audio and the light video from the session folder, once the
// analysis no longer needs them; the screenshots stay. A folder that is not
// there is left alone, not created.
Status remove_analysis_media(const std::string& session_id);

// One PNG per (time, id) pair in the session's screenshots folder; answers
// with their paths in pair order.
Result<std::vector<std::string>> extract_screenshots(const AppHandle& app, const std::string& video_path,
                                                     const std::string& session_id,
                                                     const std::vector<double>& timestamps,
                                                     const std::vector<std::string>& image_ids);

// Moves each time to the steadiest of `num_candidates` frames spread over
// `range_sec` before and after it, or keeps it. Given the plan of the
// screenshots that will be asked for around the chosen times, it makes
// them on the way, and extract_screenshots takes them instead of decoding
// those frames again; the answer is the same either way.
Result<std::vector<double>> select_stable_frames(const AppHandle& app, const std::string& video_path,
                                                 const std::vector<double>& timestamps, double range_sec,
                                                 std::uint32_t num_candidates,
                                                 const std::optional<ScreenshotPlan>& screenshots = std::nullopt);

// Both answer with the id of the new image.
Result<std::string> crop_image(const AppHandle& app, const std::string& session_id, const std::string& image_id,
                               std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
Result<std::string> copy_image_to_session(const AppHandle& app, const std::string& source_path,
                                          const std::string& session_id);

Result<std::vector<std::string>> list_screenshots(const std::string& session_id);
Result<std::string> read_screenshot_base64(const std::string& session_id, const std::string& image_id);
// The same file as its bytes, for the documents: no base64 text to build and send.
Result<Bytes> read_screenshot_bytes(const std::string& session_id, const std::string& image_id);
Result<std::string> write_screenshot_base64(const std::string& session_id, const std::string& data_url);
// Per image id, {"width", "height", "plainRgb"} from the file's PNG header, or
// {"error"} with the reason it cannot be used: an export sizes its pictures
// by these and leaves the bytes to the host's own writer. With them a
// "version" that changes whenever the file does, so a drawing of it can be
// kept; absent while the file was written too recently to tell.
nlohmann::ordered_json read_screenshot_headers(const std::string& session_id, const std::vector<std::string>& image_ids);

}  // namespace qv::media

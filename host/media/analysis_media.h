// The two files an analysis extracts into its session folder: the audio
// for the transcript and the light video for the model. They run to
// hundreds of MiB for a long recording, and the temporary folder may live
// in memory, so neither outlives the run that needs it.
#pragma once

#include <filesystem>

namespace qv::media {

inline constexpr const char* kAudioFile = "audio.mp3";
inline constexpr const char* kLightVideoFile = "light_video.mp4";

// For what an FFmpeg run left that no caller will use (the run failed, was
// stopped, ran out of time, or wrote too little): nothing else would ever
// remove it.
void remove_unfinished_output(const std::filesystem::path& output);

}  // namespace qv::media

// The two files an analysis extracts into its session folder: the audio
// for the transcript and the light video for the model. They run to
// hundreds of MiB for a long recording, so neither outlives the run that
// needs it.
#pragma once

namespace qv::media {

inline constexpr const char* kAudioFile = "audio.mp3";
inline constexpr const char* kLightVideoFile = "light_video.mp4";

}  // namespace qv::media

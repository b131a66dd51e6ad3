// The light video made in pieces side by side and joined without a second
// encoding, for the same decoded frames as the one command of
// light_video_args.
//
// Why the frames stay the same:
// - Every piece is light_video_args from a start that lies a whole number
//   of 10 fps slots after the range's start, so FFmpeg's rounding of the
//   start, the output times and the end check all run as in the one
//   command, shifted by whole frames; the last piece keeps the range's end.
// - The MPEG-4 encoder starts an I-frame every 12 frames counted from the
//   first, so pieces begin on that grid. It also seeds each frame's motion
//   search with the previous frame's vectors, across I-frames, so a piece
//   first encodes two groups of the frames before it and the join drops
//   them.
// - Each piece's encoder takes its thread count from the cores as the one
//   command would (the picture's slices follow it); only the decoder's
//   threads, which never change a frame, are set.
// Where the cuts go does not change a frame, only what the runs cost: a
// piece's run decodes from the last keyframe before its seek point, so the
// plan reads the recording's keyframes and cuts just after them, into as
// many pieces as make the longest run clearly shorter.
// A piece that has not the planned frames, or an I-frame off the grid (the
// encoder found a scene change), sends the whole range back to the one
// command, as does an input other than MP4/QuickTime or Matroska (an AVI
// is not seeked into, so its pieces would each decode from the start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "media/media_args.h"
#include "media/sidecar_runner.h"

namespace qv::media {

inline constexpr std::int64_t kLightFrameUs = 100'000;  // one frame of fps=10
inline constexpr std::int64_t kEncoderGroupFrames = 12;  // the MPEG-4 encoder's I-frame interval
inline constexpr std::int64_t kWarmUpFrames = 2 * kEncoderGroupFrames;

struct LightVideoPiece {
    std::int64_t start_us = 0;          // where its command starts, warm-up included
    std::int64_t warm_up_frames = 0;    // leading frames the join drops
    std::optional<std::int64_t> kept_frames;  // the frames after them; the last piece runs to the end
};

// The shortest piece worth its run: four groups, twice its warm-up. A
// shorter one spends more on its warm-up and on the decode from its
// keyframe than it takes off the longest run, so a short recording is cut
// into as many pieces as there are cores, down to this length.
inline constexpr std::int64_t kShortestLightVideoPieceUs = 2 * kWarmUpFrames * kLightFrameUs;

// How finely the range is cut: pieces no shorter than `shortest_piece_us`,
// at most `most_pieces` of them (0: as many side-program runs as the cores
// and memory allow). With `equal_pieces` the range is cut into equal pieces
// wherever its keyframes lie, even where that is slower than the one
// command: a recording of a few seconds then shows its joins.
struct LightVideoSplit {
    std::int64_t shortest_piece_us = kShortestLightVideoPieceUs;
    std::size_t most_pieces = 0;
    bool equal_pieces = false;
};

// The pieces of [start_us, end_us), both as FFmpeg reads them, for a
// recording with keyframes at `keyframes_us` (in order, in the times a seek
// reads). A piece's run decodes from the last keyframe at or before its
// command's seek point, so the cuts go where that keyframe lies just before
// the piece's warm-up, and no piece's run, from that keyframe to its last
// frame, is longer than it must be. Fewer than two pieces means cutting
// does not pay: the range is too short, or its keyframes too far apart for
// the runs to be much shorter than the one command's.
std::vector<LightVideoPiece> plan_light_video_pieces(std::int64_t start_us, std::int64_t end_us,
                                                     const std::vector<std::int64_t>& keyframes_us,
                                                     std::int64_t shortest_piece_us, std::size_t piece_count);

// [start_us, end_us) in up to `piece_count` pieces of equal whole groups,
// the last taking what is left; fewer than two when the range is too short.
std::vector<LightVideoPiece> equal_light_video_pieces(std::int64_t start_us, std::int64_t end_us,
                                                      std::int64_t shortest_piece_us, std::size_t piece_count);

// One piece's command: light_video_args from the piece's start to `end_sec`,
// `decoder_threads` for the decoder, stopped after the piece's frames.
Args light_video_piece_args(const std::string& input, const LightVideoPiece& piece, double end_sec,
                            std::size_t decoder_threads, const std::string& output);

// Makes the light video of [start_sec, end_sec) of `input` at `output` in
// pieces. Nothing when the recording or range is not one the pieces are
// known to give the same frames for, or a piece run or its check failed:
// the caller then runs the one command. Otherwise the join's run, whose
// exit code the caller tests.
std::optional<Result<SidecarOutput>> light_video_in_pieces(const std::filesystem::path& ffmpeg,
                                                           const std::filesystem::path& ffprobe,
                                                           const std::string& input, double start_sec,
                                                           double end_sec, const std::string& output,
                                                           const LightVideoSplit& split = {});

}  // namespace qv::media

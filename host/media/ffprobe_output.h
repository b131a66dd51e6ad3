// The part of FFprobe's JSON output the probe reads, read strictly: a
// listed key may appear once, and a listed key of the wrong type makes the
// whole output unreadable. Missing and null keys are absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qv::media {

struct FfprobeStream {
    std::optional<std::string> codec_type;
    std::optional<std::string> codec_name;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    // How far a player turns the picture, in degrees: the display matrix's
    // rotation, else the older "rotate" tag. Read leniently, since it only
    // decides which way round the size is shown.
    double rotation_deg = 0;
    std::optional<std::string> time_base;  // "1/15360"
    // Where the stream lies on the recording's clock, as decimal texts of
    // seconds; Matroska gives its end as a "DURATION" tag of
    // "HH:MM:SS.fraction" instead. Read leniently: they only say where the
    // recording ends.
    std::optional<std::string> start_time;
    std::optional<std::string> duration;
    std::optional<std::string> duration_tag;
};

struct FfprobeFormat {
    std::optional<std::string> filename;
    std::optional<std::string> duration;  // decimal text, as FFprobe writes it
    std::optional<std::string> size;      // decimal text
    std::optional<std::string> format_name;  // "mov,mp4,m4a,3gp,3g2,mj2"
    std::optional<std::string> start_time;   // decimal text, in seconds
};

struct FfprobeOutput {
    std::optional<std::vector<FfprobeStream>> streams;
    std::optional<FfprobeFormat> format;
};

// The error is the reader's text, naming what was wrong and where.
Result<FfprobeOutput> parse_ffprobe_output(std::string_view json_text);

}  // namespace qv::media

// Shared fixtures of the media tests: a private temporary folder per test
// that also serves as the media root, and fake or real side programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/app_handle.h"

namespace qv::media::testing {

// Asks `done` every 10 ms for about 30 seconds; whether it came true. For
// what another thread or process does while the test waits.
bool wait_until(const std::function<bool()>& done);

// Whether a side program's argument names `name` in a folder the host holds
// open ("/proc/<pid>/fd/<n>/<name>"), where the host has it write.
bool is_pinned_path(const std::string& argument, const std::string& name);

// The files below `folder` whose name is `name`, in folders whose name
// starts with `prefix` (a request's scratch folders).
std::vector<std::filesystem::path> scratch_files(const std::filesystem::path& folder, const std::string& prefix,
                                                 const std::string& name);

// A whole PNG: the signature, an IHDR of 8-bit `colour_type` (2, RGB, or 6,
// RGBA), a tEXt chunk holding `tag` (so bytes differ at the same size), image
// data that inflates to rows of zero pixels, IEND, every check right. Past
// the pixel bound its data is a few bytes that are no stream: readers refuse
// such a picture before they come to its data.
std::string whole_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type = 6,
                      const std::string& tag = "");

// A text file's lines; none when it is not there (yet).
std::vector<std::string> lines_of(const std::filesystem::path& file);

// A recording made from a lavfi picture with the given encoder options.
struct TestRecording {
    const char* name;  // the file name, whose extension picks the container
    std::string picture;
    std::vector<std::string> options;
};

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The media root of this test ("<temp>/Quorvalent" for the commands).
    std::filesystem::path media_root() const { return root_ / "Quorvalent"; }
    std::filesystem::path temp() const { return temp_; }

    // A resource folder whose binaries/ holds the system's FFmpeg and FFprobe.
    AppHandle real_side_programs();
    // A resource folder whose binaries/ffmpeg-<triple> is the given script.
    AppHandle fake_ffmpeg(const std::string& script_body);
    // A resource folder without side programs.
    AppHandle no_side_programs();

    // Writes an executable "#!/bin/sh" script.
    void write_script(const std::filesystem::path& file, const std::string& body);

    // A short 160x120 test video made with the real FFmpeg from lavfi
    // sources; `video_filter` may append filters to the picture.
    std::filesystem::path make_video(const std::string& name, bool with_audio, double seconds = 2,
                                     const std::string& video_filter = "");

    // Writes the recording into the temporary folder.
    std::filesystem::path make_recording(const TestRecording& recording);

    // Runs the system's FFmpeg or FFprobe and gives its standard output.
    std::string run_real(const std::string& name, const std::vector<std::string>& args);

    // The times stable-frame selection must answer for `steps` (0.5 s
    // either side, 5 candidates): each row scored from the frames the
    // one-image probe commands write.
    std::vector<double> one_image_stable_times(const std::filesystem::path& video, const std::vector<double>& steps);

private:
    std::filesystem::path temp_;
    std::filesystem::path root_;
    int resource_count_ = 0;
    std::filesystem::path new_resource_dir();
};

}  // namespace qv::media::testing

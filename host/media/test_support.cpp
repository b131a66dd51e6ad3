/*
 * Gives each media test a scratch folder of its own and the material to work on: side programs
 * that are real, scripted or absent, recordings made by the real FFmpeg, and PNG files built byte
 * by byte. SetUp points QV_MEDIA_TEMP_DIR into that folder and TearDown undoes it, so the
 * fixture's helpers are only usable between the two. The reference times come from running the
 * one-image probe command per candidate, which the tests hold the shared runs against.
 */
#include "media/test_support.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>
#include <sys/stat.h>

#include <zlib.h>

#include "media/frame_score.h"
#include "media/media_args.h"
#include "media/parallel_runs.h"
#include "media/png_facts.h"
#include "media/png_frame.h"
#include "media/process_run.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"

namespace fs = std::filesystem;

namespace qv::media::testing {

void MediaTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "qv-media-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so `pattern` holds the real path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    root_ = temp_ / "root";
    ::setenv("QV_MEDIA_TEMP_DIR", root_.c_str(), 1);
}

void MediaTest::TearDown() {
    ::unsetenv("QV_MEDIA_TEMP_DIR");
    // With an error code, a failed removal doesn't throw out of the teardown.
    std::error_code ec;
    fs::remove_all(temp_, ec);
}

// The counter gives each handle its own folder, so one test can hold real and scripted programs at
// once.
fs::path MediaTest::new_resource_dir() {
    fs::path dir = temp_ / ("resources" + std::to_string(++resource_count_));
    fs::create_directories(dir / "binaries");
    return dir;
}

AppHandle MediaTest::real_side_programs() {
    AppHandle app;
    app.resource_dir = new_resource_dir();
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        std::optional<fs::path> program = find_on_search_path(name);
        if (!program) throw std::runtime_error(std::string(name) + " is not on PATH");
        fs::create_symlink(*program, app.resource_dir / "binaries" / sidecar_file_name(name));
    }
    return app;
}

// Only ffmpeg is there, no ffprobe. With the body "exit 1" every run fails, which shows that a
// request was served without FFmpeg.
AppHandle MediaTest::fake_ffmpeg(const std::string& script_body) {
    AppHandle app;
    app.resource_dir = new_resource_dir();
    write_script(app.resource_dir / "binaries" / sidecar_file_name("ffmpeg"), script_body);
    return app;
}

AppHandle MediaTest::no_side_programs() {
    AppHandle app;
    app.resource_dir = new_resource_dir();
    return app;
}

void MediaTest::write_script(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement; a script still open for writing
    // could not be executed.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
}

// Polls for at least 30 seconds (3000 waits of 10 ms), then looks once more after the last wait.
bool wait_until(const std::function<bool()>& done) {
    for (int waited = 0; waited < 3000; ++waited) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The whole argument must match: "/proc/12/fd/7/rec.mp4" fits the name "rec.mp4", a plain
// "rec.mp4" does not.
bool is_pinned_path(const std::string& argument, const std::string& name) {
    static const std::regex pinned("/proc/[0-9]+/fd/[0-9]+/(.*)");
    std::smatch match;
    return std::regex_match(argument, match, pinned) && match[1] == name;
}

std::vector<std::filesystem::path> scratch_files(const std::filesystem::path& folder, const std::string& prefix,
                                                 const std::string& name) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // A folder that cannot be read gives an empty list, and an error on the way ends the walk with
    // what was found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(prefix)) continue;
        if (std::filesystem::exists(it->path() / name, ec)) found.push_back(it->path() / name);
    }
    return found;
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string MediaTest::run_real(const std::string& name, const std::vector<std::string>& args) {
    std::optional<fs::path> program = find_on_search_path(name);
    if (!program) throw std::runtime_error(name + " is not on PATH");
    ProcessRun run = run_process(*program, args, std::chrono::seconds(60));
    if (run.outcome != ProcessRun::Outcome::finished || run.output.exit_code != 0) {
        throw std::runtime_error(name + " failed: " + run.output.stderr_bytes);
    }
    return run.output.stdout_bytes;
}

fs::path MediaTest::make_recording(const TestRecording& recording) {
    const fs::path file = temp_ / recording.name;
    std::vector<std::string> args{"-v", "error", "-y", "-f", "lavfi", "-i", recording.picture};
    // The options follow the first input, so they may add a second input before the output
    // settings; the output path must stay last.
    args.insert(args.end(), recording.options.begin(), recording.options.end());
    args.push_back(file.string());
    (void)run_real("ffmpeg", args);
    return file;
}

fs::path MediaTest::make_video(const std::string& name, bool with_audio, double seconds,
                               const std::string& video_filter) {
    const std::string length = std::to_string(seconds);
    std::string picture = "testsrc=size=160x120:rate=10:duration=" + length;
    if (!video_filter.empty()) picture += "," + video_filter;
    std::vector<std::string> options;
    if (with_audio) options = {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + length};
    options.insert(options.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (with_audio) options.insert(options.end(), {"-c:a", "aac", "-shortest"});
    return make_recording({name.c_str(), picture, options});
}

// Steps run side by side: each writes only its own slot of `expected`, and file names carry both
// step and candidate.
std::vector<double> MediaTest::one_image_stable_times(const fs::path& video, const std::vector<double>& steps) {
    std::vector<double> expected(steps.size());
    auto failed = run_indexed(steps.size(), [&](size_t i) -> std::optional<std::string> {
        const std::vector<double> candidates = candidate_times(steps[i], 0.5, 5);
        std::vector<DecodedFrame> frames;
        for (std::uint32_t k = 0; k < candidates.size(); ++k) {
            const fs::path file = temp_ / ("alone_" + std::to_string(i) + "_" + std::to_string(k) + ".png");
            // A probe past the end writes nothing, so a file left by an earlier call would pass
            // for this candidate's frame.
            fs::remove(file);
            try {
                (void)run_real("ffmpeg", frame_probe_args(candidates[k], "file:" + video.string(), file.string()));
            } catch (const std::exception& e) {
                return e.what();
            }
            // The frame keeps its candidate number, because a missing probe would otherwise shift
            // the ones after it.
            if (auto rgb = decode_png_rgb(file)) frames.push_back({k, std::move(*rgb)});
        }
        auto chosen = steadiest_candidate(frames);
        expected[i] = chosen ? candidates[*chosen] : steps[i];
        return std::nullopt;
    });
    // ASSERT_FALSE would not compile here, as it returns without a value.
    EXPECT_FALSE(failed) << failed->text;
    return expected;
}

// Builds an all-zero picture; `tag` makes files of equal pixels differ in bytes. Past
// kMaxPicturePixels the header still states the size, but the image data is plain text that cannot
// be unpacked.
std::string whole_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, const std::string& tag) {
    const auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
    };
    std::string data = "past the bound";
    // Widened first: 65536 x 65536 would wrap to 0 in 32 bits and pass the bound.
    if (std::uint64_t{width} * height <= kMaxPicturePixels) {
        // Row by row, so that an 8K frame never sits in memory unpacked.
        const std::string row(1 + std::size_t{width} * (colour_type == 6 ? 4 : 3), '\0');
        z_stream stream{};
        deflateInit(&stream, Z_DEFAULT_COMPRESSION);
        data.clear();
        std::string out(1 << 16, '\0');
        // One pass more than there are rows: the last feeds nothing and finishes the stream.
        for (std::uint32_t y = 0; y <= height; ++y) {
            const bool last = y == height;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
            stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
            int result;
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out.data());
                stream.avail_out = static_cast<uInt>(out.size());
                result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
                data.append(out.data(), out.size() - stream.avail_out);
            } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
        }
        deflateEnd(&stream);
    }
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", be32(width) + be32(height) + std::string{8, char(colour_type), 0, 0, 0}) +
           chunk("tEXt", "Comment" + std::string(1, '\0') + tag) + chunk("IDAT", data) + chunk("IEND", "");
}

}  // namespace qv::media::testing

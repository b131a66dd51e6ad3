// Wall-time figures of read_screenshot_headers for long lists of ids: one
// call of 200,000 ids beside 200 calls of 1,000 ids (the same ids), and
// each beside a floor from outside the app, a plain open and read of every
// file's first 33 bytes. App and floor take turns, round by round; each
// figure is the median of the rounds.
//
//   qv_headers_bench [ids] [rounds]
//
// Writes that many distinct small PNG files into a fresh private media root
// under the system's temporary folder and removes it at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "media/bench_timing.h"
#include "media/media_commands.h"

namespace fs = std::filesystem;
using qv::media::bench::median;
using qv::media::bench::seconds_of;

namespace {

// A distinct PNG header per file: its width is the file's number.
std::string png_of(std::uint32_t n) {
    auto chunk = [](const std::string& type, const std::string& data) {
        const auto size = static_cast<std::uint32_t>(data.size());
        return std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} + type + data +
               std::string(4, '\0');
    };
    const std::string ihdr{char(n >> 24), char(n >> 16), char(n >> 8), char(n), 0, 0, 4, 56, 8, 2, 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", "x") + chunk("IEND", "");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t piece = 1000;
    std::string pattern = (fs::temp_directory_path() / "qv-headers-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    ::setenv("QV_MEDIA_TEMP_DIR", (root / "root").c_str(), 1);
    // Creates the session folder the way the commands do.
    (void)qv::media::list_screenshots("bench");
    const fs::path shots = root / "root" / "Quorvalent" / "bench" / "screenshots";
    fs::create_directories(shots);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) {
        ids.push_back("img_" + std::to_string(i));
        std::ofstream(shots / (ids.back() + ".png"), std::ios::binary) << png_of(static_cast<std::uint32_t>(i + 1));
    }

    std::vector<double> whole, pieces, floor_whole;
    std::size_t answered = 0;
    for (int r = 0; r < rounds; ++r) {
        whole.push_back(seconds_of([&] { answered = qv::media::read_screenshot_headers("bench", ids).size(); }));
        floor_whole.push_back(seconds_of([&] {
            char head[33];
            for (const std::string& id : ids) {
                const int fd = ::open((shots / (id + ".png")).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0 && ::pread(fd, head, sizeof head, 0) < 0) std::perror("pread");
                if (fd >= 0) ::close(fd);
            }
        }));
        pieces.push_back(seconds_of([&] {
            for (std::size_t at = 0; at < ids.size(); at += piece) {
                const std::vector<std::string> some(ids.begin() + at, ids.begin() + std::min(ids.size(), at + piece));
                (void)qv::media::read_screenshot_headers("bench", some);
            }
        }));
    }
    std::printf("ids %zu (answered %zu), rounds %d, medians:\n", count, answered, rounds);
    std::printf("  one call of all ids        %8.3f s\n", median(whole));
    std::printf("  calls of %zu ids each     %8.3f s\n", piece, median(pieces));
    std::printf("  plain open + read (floor)  %8.3f s\n", median(floor_whole));
    std::printf("  one call / pieces  %.2f x, difference %.3f s\n", median(whole) / median(pieces),
                median(whole) - median(pieces));
    std::printf("  one call / floor   %.2f x\n", median(whole) / median(floor_whole));
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

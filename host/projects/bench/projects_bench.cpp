// Saves and loads a project of 100 steps with 10 images each (1920x1080
// PNGs) and prints wall time and peak memory beside `zip -0` and `unzip`
// of the same files.
//
//   qv_projects_bench [work folder] [steps] [images per step]
//
// The work folder (a new one in the temporary folder by default) receives
// about a gigabyte of images and is removed at the end. Each measured run
// is a child process, so its peak resident size is its own. Runs are warm:
// the images are in the page cache for every contender.
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "projects/project_commands.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qv::projects::ImageEntry;

struct RunFigures {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

// A screen-like picture: flat panels, a few bars and some detailed regions
// that compress poorly, about a megabyte as PNG.
std::vector<unsigned char> make_png(unsigned seed) {
    const int width = 1920, height = 1080;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const bool panel = x > 240 && y > 60;
            const bool detail = panel && (y / 24) % 4 == 1 && x % 600 < 420;
            const unsigned char shade = panel ? 246 : static_cast<unsigned char>(40 + seed * 9);
            p[0] = detail ? static_cast<unsigned char>(random()) : shade;
            p[1] = detail ? static_cast<unsigned char>(random()) : shade;
            p[2] = detail ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(shade + 8);
        }
    }
    std::vector<unsigned char> png;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        return {};
    }
    png_set_write_fn(
        writer, &png,
        [](png_structp w, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(w));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(writer, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(writer, 6);
    png_write_info(writer, info);
    for (int y = 0; y < height; ++y) png_write_row(writer, &rgb[static_cast<size_t>(y) * width * 3]);
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return png;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

RunFigures wait_for(pid_t child, std::chrono::steady_clock::time_point start) {
    int status = 0;
    rusage usage{};
    RunFigures figures;
    if (::wait4(child, &status, 0, &usage) == child) {
        figures.seconds = seconds_since(start);
        figures.peak_kib = usage.ru_maxrss;
        figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return figures;
}

RunFigures run_in_child(const std::function<bool()>& body) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) ::_exit(body() ? 0 : 1);
    return wait_for(child, start);
}

RunFigures run_program(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return {};
    return wait_for(child, start);
}

RunFigures combined(const RunFigures& a, const RunFigures& b) {
    return {a.seconds + b.seconds, std::max(a.peak_kib, b.peak_kib), a.ok && b.ok};
}

void print_row(const char* what, const RunFigures& figures, double baseline_seconds) {
    std::printf("%-34s %8.2f s  %7.1f MiB peak  %5.2fx%s\n", what, figures.seconds,
                static_cast<double>(figures.peak_kib) / 1024.0,
                baseline_seconds > 0 ? figures.seconds / baseline_seconds : 0.0,
                figures.ok ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work;
    if (argc > 1) {
        work = argv[1];
        fs::create_directories(work);
    } else {
        std::string pattern = (fs::temp_directory_path() / "qv-projects-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return 1;
        work = pattern;
    }
    const int steps = argc > 2 ? std::atoi(argv[2]) : 100;
    const int per_step = argc > 3 ? std::atoi(argv[3]) : 10;

    // The media session folder of the loaded project goes below "<work>/tmp".
    fs::create_directories(work / "tmp");
    ::setenv("TMPDIR", (work / "tmp").c_str(), 1);

    const fs::path shots = work / "session" / "screenshots";
    fs::create_directories(shots);
    std::vector<ImageEntry> entries;
    std::vector<std::string> zip_arguments = {"zip", "-0", "-q", "-X", "baseline.zip"};
    for (int step = 1; step <= steps; ++step) {
        for (int k = 0; k < per_step; ++k) {
            char id[32];
            if (k == 0) {
                std::snprintf(id, sizeof id, "img_%04d", step);
            } else {
                std::snprintf(id, sizeof id, "img_%04d_c%d", step, k);
            }
            const fs::path file = shots / (std::string(id) + ".png");
            entries.push_back({id, file.string(), k != 0});
            zip_arguments.push_back(fs::relative(file, work).string());
        }
    }
    // The pictures are made in a child, so this process stays small: every
    // measured child starts from its size.
    const RunFigures prepared = run_in_child([&] {
        std::vector<std::vector<unsigned char>> pictures;
        for (unsigned seed = 0; seed < 10; ++seed) pictures.push_back(make_png(seed));
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& picture = pictures[i % pictures.size()];
            std::ofstream(entries[i].source_path, std::ios::binary)
                .write(reinterpret_cast<const char*>(picture.data()),
                       static_cast<std::streamsize>(picture.size()));
        }
        return true;
    });
    if (!prepared.ok) return 1;
    uintmax_t total_bytes = 0;
    for (const ImageEntry& entry : entries) total_bytes += fs::file_size(entry.source_path);
    rusage own{};
    ::getrusage(RUSAGE_SELF, &own);
    std::printf("%zu images, %.1f MiB in all; the bench process itself: %.1f MiB peak\n\n",
                entries.size(), static_cast<double>(total_bytes) / (1024.0 * 1024.0),
                static_cast<double>(own.ru_maxrss) / 1024.0);

    qv::AppHandle app;
    app.data_dir = work / "data";
    const std::string project_json(200 * 1024, ' ');  // about the size of a 100-step manual
    const std::string meta_json = R"({"version":1})";

    // Warm the page cache so every contender reads the same way.
    run_program({"sh", "-c", "cat session/screenshots/* > /dev/null"}, work);

    const RunFigures zip_run = run_program(zip_arguments, work);
    const RunFigures zip_synced = combined(zip_run, run_program({"sync", "baseline.zip"}, work));
    fs::create_directories(work / "unzipped");
    const RunFigures unzip_run = run_program({"unzip", "-q", "-o", "baseline.zip", "-d", "unzipped"}, work);

    const RunFigures save_run = run_in_child([&] {
        auto saved = qv::projects::save_project(app, "bench", project_json, meta_json, entries);
        if (!saved) std::fprintf(stderr, "save: %s\n", saved.message().c_str());
        return saved.ok();
    });
    const RunFigures load_run = run_in_child([&] {
        auto loaded = qv::projects::load_project(app, "bench");
        if (!loaded) std::fprintf(stderr, "load: %s\n", loaded.message().c_str());
        return loaded.ok();
    });

    print_row("zip -0", zip_run, zip_run.seconds);
    print_row("zip -0, then fsync", zip_synced, zip_synced.seconds);
    print_row("save_project (fsync included)", save_run, zip_run.seconds);
    std::printf("%-34s %19s %5.2fx of zip -0 with fsync\n", "", "", save_run.seconds / zip_synced.seconds);
    print_row("unzip", unzip_run, unzip_run.seconds);
    print_row("load_project", load_run, unzip_run.seconds);

    std::error_code ec;
    if (argc <= 1) fs::remove_all(work, ec);
    return save_run.ok && load_run.ok ? 0 : 1;
}

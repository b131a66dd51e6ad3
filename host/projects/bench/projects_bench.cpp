// Two benchmarks of the project store; each prints wall time and peak
// memory beside its floor.
//
//   qv_projects_bench [work folder] [steps] [images per step]
//
// saves and loads a project of 100 steps with 10 images each (1920x1080
// PNGs) beside `zip -0` and `unzip` of the same files; the work folder
// receives about a gigabyte of images. Runs are warm: the images are in the
// page cache for every contender.
//
//   qv_projects_bench --deep [work folder] [megabytes]
//
// imports and loads an archive whose project.json is nothing but nested
// arrays, 40 MB of them (deflated to a few kilobytes, under the size cap on
// JSON texts), beside the bare JSON library checking a flat document of the
// same size without building a tree (the floor), building its tree, and
// checking the deep one.
//
// The work folder is a new one in the temporary folder by default and is
// then removed at the end. Each measured run is a child process, so its
// peak resident size is its own.
#include <fcntl.h>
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

#include <nlohmann/json.hpp>

#include "media/session_folder.h"
#include "projects/project_commands.h"
#include "projects/zip_writer.h"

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

bool large_project_bench(const fs::path& work, int steps, int per_step) {
    // Where the analysis leaves a session's screenshots, the only place a
    // save takes step images from.
    const fs::path shots = qv::media::ensure_screenshots_dir("session_bench").value();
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
    run_program({"sh", "-c", "cat \"$0\"/* > /dev/null", shots.string()}, work);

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

    return save_run.ok && load_run.ok;
}

void print_deep_row(const char* what, const RunFigures& figures, double floor_seconds, const char* note = "") {
    std::printf("%-42s %8.3f s  %7.1f MiB peak  %7.2fx  %s%s\n", what, figures.seconds,
                static_cast<double>(figures.peak_kib) / 1024.0, floor_seconds > 0 ? figures.seconds / floor_seconds : 0.0, note,
                figures.ok ? "" : "  (failed)");
}

bool deep_document_bench(const fs::path& work, size_t megabytes) {
    const size_t half = megabytes * 1000 * 1000 / 2;
    const auto deep_document = [half] { return std::string(half, '[') + std::string(half, ']'); };

    qv::AppHandle app;
    app.data_dir = work / "data";
    const std::string source = (work / "deep.qvproj").string();
    // Written in a child, so this process stays small; the store's own save
    // refuses such a text, so the archive is made the way another tool would.
    const RunFigures prepared = run_in_child([&] {
        const std::string deep = deep_document();
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        auto writer = qv::projects::ZipWriter::start(fd);
        const qv::projects::DosTimestamp when = qv::projects::dos_timestamp_utc(std::chrono::system_clock::now());
        if (!writer || !(*writer)->add_deflated_text("project.json", deep, when).ok() ||
            !(*writer)->add_deflated_text("meta.json", "{}", when).ok() || !(*writer)->finish().ok()) {
            return false;
        }
        fs::create_directories(app.data_dir / "projects");
        fs::copy_file(source, app.data_dir / "projects" / "deep.qvproj");
        return ::close(fd) == 0;
    });
    if (!prepared.ok) return false;
    std::printf("project.json: %zu bytes of nested arrays, archive %ju bytes\n\n", 2 * half,
                static_cast<uintmax_t>(fs::file_size(source)));

    const auto flat_document = [&] {
        std::string flat = "[";
        while (flat.size() + 2 < 2 * half) flat += "0,";
        return flat + "0]";
    };
    const RunFigures flat_accept = run_in_child([&] { return nlohmann::json::accept(flat_document()); });
    const RunFigures flat_parse = run_in_child([&] {
        return !nlohmann::json::parse(flat_document(), nullptr, false).is_discarded();
    });
    const RunFigures deep_accept = run_in_child([&] { return nlohmann::json::accept(deep_document()); });
    const RunFigures import_run = run_in_child([&] {
        auto imported = qv::projects::import_project(app, source);
        std::fprintf(stderr, "import: %s\n", imported ? "imported" : imported.message().c_str());
        return true;
    });
    const RunFigures load_run = run_in_child([&] {
        auto loaded = qv::projects::load_project(app, "deep");
        std::fprintf(stderr, "load: %s\n", loaded ? "loaded" : loaded.message().c_str());
        return true;
    });

    const double floor = flat_accept.seconds;
    print_deep_row("json::accept, flat array of the same size", flat_accept, floor, "(floor)");
    print_deep_row("json::parse, the same flat array", flat_parse, floor);
    print_deep_row("json::accept, the deep document", deep_accept, floor);
    print_deep_row("import_project", import_run, floor);
    print_deep_row("load_project", load_run, floor);

    return import_run.ok && load_run.ok;
}

}  // namespace

int main(int argc, char** argv) {
    const bool deep = argc > 1 && std::string(argv[1]) == "--deep";
    if (deep) {
        --argc;
        ++argv;
    }
    fs::path work;
    if (argc > 1) {
        work = argv[1];
        fs::create_directories(work);
    } else {
        std::string pattern = (fs::temp_directory_path() / "qv-projects-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return 1;
        work = pattern;
    }
    // The media session folder of a loaded project goes below "<work>/state".
    fs::create_directories(work / "tmp");
    ::setenv("TMPDIR", (work / "tmp").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
    ::unsetenv("QV_MEDIA_TEMP_DIR");

    const bool ok = deep ? deep_document_bench(work, argc > 2 ? static_cast<size_t>(std::atol(argv[2])) : 40)
                         : large_project_bench(work, argc > 2 ? std::atoi(argv[2]) : 100,
                                               argc > 3 ? std::atoi(argv[3]) : 10);
    std::error_code ec;
    if (argc <= 1) fs::remove_all(work, ec);
    return ok ? 0 : 1;
}

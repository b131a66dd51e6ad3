// Memory of documents written from held pictures: a DOCX of 50 distinct
// held 8 MiB pictures, and one of a single held picture named 60 times.
// Each figure is the peak resident size the write adds, beside two floors:
// the bytes of the distinct pictures held, and the size of the file written
// (the package is put together in memory before it is written).
//
//   qv_held_export_bench [pictures] [MiB each]
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "projects/export_document.h"
#include "projects/held_pictures.h"

namespace fs = std::filesystem;
using qv::Bytes;

namespace {

std::uint64_t status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + std::string(key).size(), nullptr, 10);
    }
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A PNG's signature and header around `size` bytes of distinct noise, as
// incompressible as a screenshot's compressed rows.
Bytes picture(std::size_t size, unsigned seed) {
    auto chunk = [](Bytes& out, const std::string& type, std::size_t length) {
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(length >> shift));
        out.insert(out.end(), type.begin(), type.end());
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    chunk(png, "IHDR", 13);
    png.insert(png.end(), {0, 0, 7, 128, 0, 0, 4, 56, 8, 2, 0, 0, 0, 0, 0, 0, 0});
    chunk(png, "IDAT", size);
    std::mt19937_64 noise(seed);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = noise();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) png.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
    png.insert(png.end(), {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0});
    return png;
}

// A package with one media entry per stand-in, as the composer leaves it,
// written to `file` by libzip and read back.
Bytes package(const std::vector<std::string>& stand_ins, const fs::path& file) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::string xml = "<w:document/>";
    zip_file_add(archive, "word/document.xml", zip_source_buffer(archive, xml.data(), xml.size(), 0), 0);
    for (std::size_t i = 0; i < stand_ins.size(); ++i) {
        const std::string name = "word/media/image" + std::to_string(i + 1) + ".png";
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, stand_ins[i].data(), stand_ins[i].size(), 0), 0);
    }
    zip_close(archive);
    std::ifstream in(file, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    return out;
}

void measure(const char* name, std::size_t distinct, std::size_t uses, std::size_t bytes, const fs::path& folder) {
    std::vector<std::string> tokens;
    std::uint64_t held = 0;
    for (std::size_t i = 0; i < distinct; ++i) {
        Bytes png = picture(bytes, static_cast<unsigned>(i + 1));
        held += png.size();
        tokens.push_back(qv::projects::hold_export_picture(std::move(png)).value());
    }
    std::vector<std::string> stand_ins;
    std::vector<qv::projects::StandInPicture> pictures;
    for (std::size_t i = 0; i < uses; ++i) {
        stand_ins.push_back("QVSTANDIN-" + std::to_string(i));
        const std::string& s = stand_ins.back();
        pictures.push_back({Bytes(s.begin(), s.end()), {"", "", tokens[i % distinct]}});
    }
    const Bytes document = package(stand_ins, folder / "composed.zip");
    const fs::path target = folder / (std::string(name) + ".docx");
    const std::uint64_t before = status_kib("VmRSS:");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    const qv::Status written = qv::projects::write_export_document(target.string(), "docx", document, pictures);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t peak = status_kib("VmHWM:");
    if (!written) std::printf("%s: %s\n", name, written.message().c_str());
    const double file_mb = fs::file_size(target) / 1048576.0;
    std::printf("%-34s peak +%6.0f MB, %.2fx the pictures held (%.0f MB), %.2fx the file written (%.0f MB), %.2f s\n", name,
                (peak - before) / 1024.0, (peak - before) * 1024.0 / held, held / 1048576.0,
                (peak - before) / 1024.0 / file_mb, file_mb, seconds);
    qv::projects::release_export_pictures(tokens);
    fs::remove(target);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
    std::string pattern = (fs::temp_directory_path() / "qv-held-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path folder = pattern;
    measure("distinct held pictures", count, count, mib << 20, folder);
    measure("one held picture named 60 times", 1, 60, mib << 20, folder);
    fs::remove_all(folder);
    return 0;
}

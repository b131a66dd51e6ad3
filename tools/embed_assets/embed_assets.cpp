// Compresses every file of the page build and writes
//   <out>/assets.bin        the compressed streams, one after another
//   <out>/assets_table.cpp  the key, offset and size of each, over the blob
// The blob is linked in with the assembler's .incbin, which keeps builds fast
// even with a multi-megabyte font in the page. Brotli at this quality takes
// seconds over the page; each file's compressed form is kept in
// <out>/cache under the digest of its content, so a build whose page did not
// change, or changed in one file, compresses only what is new.
// TrueType faces are packed with gzip instead: only the document composer
// fetches them, and it unpacks them itself, so the host hands them over as
// they are stored and half the bytes cross over to the page.
//
// usage: embed_assets <page-dist-folder> <output-folder>

#include <brotli/encode.h>
#include <sodium.h>
#include <zlib.h>

#include "config/embedded_assets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The quality is part of the cache key: an entry made at another quality is not this one.
constexpr int kQuality = 9;
constexpr int kGzipLevel = 9;

using Packing = qv::config::AssetPacking;

Packing packing_for(const fs::path& file) {
    return file.extension() == ".ttf" ? Packing::gzip : Packing::brotli;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string compress_brotli(const std::string& data) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(kQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// A whole gzip file (zlib's window bits plus 16), as the page's gzip decompression reads.
std::string compress_gzip(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, kGzipLevel, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip compression failed to start");
    }
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip compression failed");
    return out;
}

std::string compress(const std::string& data, Packing packing) {
    return packing == Packing::gzip ? compress_gzip(data) : compress_brotli(data);
}

std::string content_digest(const std::string& data, Packing packing) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string(hex) +
           (packing == Packing::gzip ? "-l" + std::to_string(kGzipLevel) + ".gz" : "-q" + std::to_string(kQuality) + ".br");
}

// The compressed form of a file's content, from the cache when it holds it.
// A cache entry is written whole under a temporary name and then renamed, so
// an interrupted build never leaves a half entry behind to be trusted.
std::string compressed_cached(const fs::path& cache, const std::string& data, Packing packing,
                              std::set<std::string>& used) {
    const std::string name = content_digest(data, packing);
    used.insert(name);
    const fs::path entry = cache / name;
    std::error_code error;
    if (fs::is_regular_file(entry, error)) return read_all(entry);
    std::string compressed = compress(data, packing);
    const fs::path partial = cache / (name + ".part");
    {
        std::ofstream out(partial, std::ios::binary);
        out << compressed;
        if (!out) return compressed;  // a cache that cannot be written only costs time next build
    }
    fs::rename(partial, entry, error);
    return compressed;
}

// Entries of files no longer in the page would only grow the cache.
void drop_unused(const fs::path& cache, const std::set<std::string>& used) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(cache, error)) {
        if (!used.count(entry.path().filename().string())) fs::remove(entry.path(), error);
    }
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes a file only when its content changed, so unchanged pages do not
// force the executable to relink.
void write_if_changed(const fs::path& path, const std::string& content) {
    if (fs::exists(path) && read_all(path) == content) return;
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_assets <page-dist-folder> <output-folder>\n";
        return 2;
    }
    const fs::path dist = argv[1];
    const fs::path out = argv[2];
    fs::create_directories(out);
    const fs::path cache = out / "cache";
    fs::create_directories(cache);
    if (sodium_init() < 0) {
        std::cerr << "embed_assets: libsodium failed to start\n";
        return 1;
    }
    std::set<std::string> used;

    std::vector<fs::path> files;
    if (fs::is_directory(dist)) {
        for (const auto& entry : fs::recursive_directory_iterator(dist)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "embed_assets: no page build in " << dist << " (run the page build first)\n";
    }

    std::string blob;
    std::ostringstream table;
    table << "// Generated by embed_assets; do not edit.\n"
             "#include \"config/embedded_assets.h\"\n\n"
             "asm(\".section .rodata\\n.balign 16\\nqv_page_assets_blob:\\n.incbin \\\""
          << (out / "assets.bin").string()
          << "\\\"\\n.byte 0\\n.previous\\n\");\n"
             "extern \"C\" const std::uint8_t qv_page_assets_blob[];\n\n"
             "namespace qv::config {\nnamespace {\nconst EmbeddedAsset assets[] = {\n";
    for (const fs::path& file : files) {
        std::string key = "/" + fs::relative(file, dist).generic_string();
        const Packing packing = packing_for(file);
        std::string compressed = compressed_cached(cache, read_all(file), packing, used);
        table << "    {" << cpp_string(key) << ", qv_page_assets_blob + " << blob.size() << ", " << compressed.size()
              << (packing == Packing::gzip ? ", AssetPacking::gzip" : "") << "},\n";
        blob += compressed;
    }
    if (files.empty()) table << "    {\"\", nullptr, 0},\n";
    table << "};\n}  // namespace\n\n"
             "extern const EmbeddedAsset* const generated_assets = assets;\n"
             "extern const std::size_t generated_asset_count = "
          << files.size() << ";\n}  // namespace qv::config\n";

    drop_unused(cache, used);
    write_if_changed(out / "assets.bin", blob);
    write_if_changed(out / "assets_table.cpp", table.str());
    return 0;
}

/*
 * Answers page requests from the table of embedded assets. A request path is turned into a list of
 * candidate keys, and the first one in the table decides the answer: gzip data goes out as stored,
 * anything else is decompressed and then typed by its content or its key. Nothing is kept between
 * calls.
 */
#include "shell/page_assets.h"

#include <array>
#include <utility>

namespace qv::shell {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Recognises a few formats by their leading bytes and returns an empty view for the rest, which
// sends the caller on to the extension.
std::string_view sniff(std::string_view body) {
    if (starts_with(body, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with(body, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with(body, "GIF87a") || starts_with(body, "GIF89a")) return "image/gif";
    if (starts_with(body, "wOF2")) return "application/font-woff";
    if (starts_with(body, "%PDF-")) return "application/pdf";
    return {};
}

}  // namespace

// Content wins over the name: JPEG bytes under a ".png" key are served as image/jpeg. Extensions
// are compared with case, so ".PNG" is not in the table.
std::string content_type_for(std::string_view key, std::string_view body) {
    static const std::array<std::pair<std::string_view, std::string_view>, 11> by_extension = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".woff2", "application/font-woff"},
        {".ttf", "application/font-sfnt"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    if (!ends_with(key, ".svg")) {
        if (std::string_view sniffed = sniff(body); !sniffed.empty()) return std::string(sniffed);
    }
    for (const auto& [extension, type] : by_extension) {
        if (ends_with(key, extension)) return std::string(type);
    }
    return "application/octet-stream";
}

std::optional<ServedAsset> serve_page_asset(const config::EmbeddedAssetTable& table,
                                            std::string_view request_path) {
    std::string path(request_path);
    // Dropping one leading slash makes "/about" and "about" produce the same keys.
    if (starts_with(path, "/")) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    // For "/docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html". The
    // order matters, because the entry document must be reached only when the others are absent.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    for (const std::string& key : candidates) {
        const config::EmbeddedAsset* asset = table.find(key);
        if (!asset) continue;
        ServedAsset served;
        served.key = key;
        if (asset->packing == config::AssetPacking::gzip) {
            // The page unpacks these itself: the packed bytes are all that cross over to it.
            served.content_type = "application/gzip";
            served.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
            return served;
        }
        std::optional<std::string> body = config::EmbeddedAssetTable::decompress(*asset);
        // A damaged asset ends the search, so the entry document is not sent in place of a broken
        // script or image.
        if (!body) return std::nullopt;
        served.content_type = content_type_for(key, *body);
        // Taken from the final type, so HTML found through any of the candidates is marked.
        served.is_html = served.content_type == "text/html";
        served.body = std::move(*body);
        return served;
    }
    return std::nullopt;
}

}  // namespace qv::shell

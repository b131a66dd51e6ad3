// The page compiled into the executable: every file of the page build,
// compressed, keyed by its path from the site root ("/index.html").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv::config {

// How an asset's data is packed. Brotli, which the host unpacks before it
// serves the asset, for everything but the few files the page unpacks itself
// (the document composer's faces): those are gzip, served as they are stored.
enum class AssetPacking { brotli, gzip };

struct EmbeddedAsset {
    std::string_view key;         // "/assets/index-....js"
    const std::uint8_t* data;     // one raw brotli stream, or one gzip file
    std::size_t size;
    AssetPacking packing = AssetPacking::brotli;
};

class EmbeddedAssetTable {
public:
    EmbeddedAssetTable();  // the table generated from the page build

    // The compressed asset under a key with its leading "/", if any.
    const EmbeddedAsset* find(std::string_view key) const;
    std::size_t size() const { return assets_.size(); }

    // Decompresses one brotli-packed asset; nullopt when its data is damaged.
    static std::optional<std::string> decompress(const EmbeddedAsset& asset);

    // Builds a table over given assets, for tests.
    explicit EmbeddedAssetTable(std::unordered_map<std::string, EmbeddedAsset> assets)
        : assets_(std::move(assets)) {}

private:
    std::unordered_map<std::string, EmbeddedAsset> assets_;
};

}  // namespace qv::config

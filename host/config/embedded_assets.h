// The page compiled into the executable: every file of the page build,
// brotli-compressed, keyed by its path from the site root ("/index.html").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv::config {

struct EmbeddedAsset {
    std::string_view key;         // "/assets/index-....js"
    const std::uint8_t* data;     // one raw brotli stream
    std::size_t size;
};

class EmbeddedAssetTable {
public:
    EmbeddedAssetTable();  // the table generated from the page build

    // The compressed asset under a key with its leading "/", if any.
    const EmbeddedAsset* find(std::string_view key) const;
    std::size_t size() const { return assets_.size(); }

    // Decompresses one asset; nullopt when its data is damaged.
    static std::optional<std::string> decompress(const EmbeddedAsset& asset);

    // Builds a table over given assets, for tests.
    explicit EmbeddedAssetTable(std::unordered_map<std::string, EmbeddedAsset> assets)
        : assets_(std::move(assets)) {}

private:
    std::unordered_map<std::string, EmbeddedAsset> assets_;
};

}  // namespace qv::config

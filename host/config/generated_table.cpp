// The default table: the page build that tools/embed_assets compiled in.
#include "config/embedded_assets.h"

namespace qv::config {

extern const EmbeddedAsset* const generated_assets;
extern const std::size_t generated_asset_count;

EmbeddedAssetTable::EmbeddedAssetTable() {
    for (std::size_t i = 0; i < generated_asset_count; ++i) {
        const EmbeddedAsset& asset = generated_assets[i];
        assets_.emplace(std::string(asset.key), asset);
    }
}

}  // namespace qv::config

/*
 * Looks up the embedded page files and unpacks the brotli ones. find() hands out a pointer into
 * the table's map, so the table has to outlive its use. The result of find() can go to
 * decompress(), which needs no table and returns a fresh string.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

namespace qv::config {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const {
    auto it = assets_.find(std::string(key));
    return it == assets_.end() ? nullptr : &it->second;
}

std::optional<std::string> EmbeddedAssetTable::decompress(const EmbeddedAsset& asset) {
    // A gzip asset is refused here, as it is served in its stored form.
    if (asset.packing != AssetPacking::brotli) return std::nullopt;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    size_t available_in = asset.size;
    const uint8_t* next_in = asset.data;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass yields up to 64 KiB. A truncated stream ends the loop by asking for more input,
    // which is not success, so the partial output is dropped.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[65536];
        size_t available_out = sizeof buffer;
        uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace qv::config

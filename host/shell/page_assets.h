// Serving the embedded page under the page scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/embedded_assets.h"

namespace qv::shell {

struct ServedAsset {
    std::string key;           // the asset that answered, "/index.html"
    std::string content_type;
    std::string body;          // decompressed, or a gzip-packed asset's gzip file
    bool is_html = false;      // HTML documents carry the security policy
};

// Finds the asset for a request path: the key itself, then the key with
// ".html", then with "/index.html", then the entry document. Every path
// that names no asset answers with the entry document; nullopt only when
// not even that exists or its data is damaged. A gzip-packed asset is
// answered as it is stored, as "application/gzip".
std::optional<ServedAsset> serve_page_asset(const config::EmbeddedAssetTable& table,
                                            std::string_view request_path);

// The content type by the content where it is recognisable (never for
// SVG, which is text), otherwise by the extension.
std::string content_type_for(std::string_view key, std::string_view body);

}  // namespace qv::shell

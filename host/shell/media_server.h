// Local files for the page's <video> element.
//
// The web view's media player cannot load a custom scheme, so the page's
// video preview streams the user's file from a loopback HTTP endpoint:
// bound to 127.0.0.1, every URL carrying a random token of this run, the
// same scope as the asset scheme, and byte ranges for seeking.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "shell/asset_scope.h"

namespace qv::shell {

class MediaServer {
public:
    // Listens on a free loopback port of the main loop's context.
    static Result<std::unique_ptr<MediaServer>> start(const AssetScope& scope, std::string page_origin);
    ~MediaServer();

    // "http://127.0.0.1:PORT" and "http://127.0.0.1:PORT/<token>/".
    const std::string& origin() const { return origin_; }
    const std::string& base_url() const { return base_url_; }

    struct Impl;

private:
    MediaServer() = default;
    std::string origin_;
    std::string base_url_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::shell

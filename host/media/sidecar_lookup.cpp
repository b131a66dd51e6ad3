#include "media/sidecar_lookup.h"

#include <sys/stat.h>

#include <vector>

#include "common/utf8_text.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

// Set by the build from the target processor (QV_SIDECAR_TRIPLE).
#ifndef QV_SIDECAR_TRIPLE
#error "QV_SIDECAR_TRIPLE names the side programs' file-name suffix"
#endif
constexpr const char* kTargetTriple = QV_SIDECAR_TRIPLE;

// Set by the build (QV_SIDECAR_DEV_DIR) for developers who keep their own
// side programs in "<folder>/binaries"; empty in package builds.
#ifndef QV_SIDECAR_DEV_DIR
#define QV_SIDECAR_DEV_DIR ""
#endif

bool entry_exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string sidecar_file_name(const std::string& name) { return name + "-" + kTargetTriple; }

Result<fs::path> sidecar_path(const AppHandle& app, const std::string& name) {
    const std::string file_name = sidecar_file_name(name);
    std::vector<fs::path> candidates;
    if (const fs::path dev_dir = QV_SIDECAR_DEV_DIR; !dev_dir.empty()) {
        candidates.push_back(dev_dir / "binaries" / file_name);
    }
    // Without a resource folder there is no second place to look.
    if (!app.resource_dir.empty()) candidates.push_back(app.resource_dir / "binaries" / file_name);
    for (const fs::path& candidate : candidates) {
        if (entry_exists(candidate)) return candidate;
    }
    const fs::path named = candidates.empty() ? fs::path("binaries") / file_name : candidates.front();
    return make_error("sidecar バイナリが見つかりません: " + file_name + "（検索パス: " +
                      path_text(named) + "）");
}

}  // namespace qv::media

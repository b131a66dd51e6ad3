#include "app/single_window.h"

#include <glib.h>

#include <system_error>

namespace qv::app {

std::string data_folder_key(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::weakly_canonical(data_dir, ec);
    if (ec) folder = data_dir.lexically_normal();
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder.c_str(), -1);
    // An element of an id may not begin with a digit; the digest's first
    // 16 hex digits tell folders apart.
    std::string key = "folder_" + std::string(digest, 16);
    g_free(digest);
    return key;
}

std::string application_id_for(const std::string& identifier, const std::filesystem::path& data_dir) {
    return identifier + "." + data_folder_key(data_dir);
}

}  // namespace qv::app

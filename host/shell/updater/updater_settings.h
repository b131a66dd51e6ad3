// What the updater facility works with, and how the program fills it in.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "config/app_config.h"

namespace qv::shell {

// Installs a package whose signature has been verified.
using InstallStep =
    std::function<Status(const std::filesystem::path& verified_package, const std::filesystem::path& install_target)>;

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of the minisign public-key file
    std::string current_version;
    std::string target;                     // "linux-x86_64"
    std::filesystem::path install_target;   // the program an update replaces
    std::filesystem::path ca_file;          // trusted instead of the system's authorities when set
    bool allow_loopback_http = false;       // a plain-HTTP feed on loopback (the local stand-in)
    std::filesystem::path download_dir;     // holds the private download folders; empty: the temporary folder
    InstallStep install;                    // empty: install_update (linux_install.h)
};

// The update target of this build: "linux-" and the processor architecture.
std::string linux_update_target();

// The built-in feed and key, the running version and the running program.
// Builds with test seams let QV_TEST_UPDATER_ENDPOINT, QV_TEST_UPDATER_PUBKEY
// and QV_TEST_UPDATER_CA_FILE point the updater at a loopback test feed,
// which may also be the stand-in's plain-HTTP release description.
UpdaterSettings updater_settings_for(const config::AppConfig& config);

}  // namespace qv::shell

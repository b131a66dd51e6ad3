/*
 * Gathers the updater's settings from the app configuration, the compiler's architecture macros
 * and the running process. Test seams are applied last, so their environment values replace the
 * configured ones.
 */
#include "shell/updater/updater_settings.h"

#include <cstdlib>

#include "config/build_settings.h"

namespace qv::shell {

namespace {

const char* environment_value(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so it cannot blank out a configured value.
    return value && *value ? value : nullptr;
}

}  // namespace

std::string linux_update_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#else
    return "linux-unknown";
#endif
}

UpdaterSettings updater_settings_for(const config::AppConfig& config) {
    UpdaterSettings settings;
    settings.endpoints = config.updater.endpoints;
    settings.pubkey = config.updater.pubkey;
    settings.current_version = config.identity.version;
    settings.target = linux_update_target();
    std::error_code ec;
    // The link names the running executable. With an error code passed, a failed read leaves the
    // path empty instead of throwing.
    settings.install_target = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (build::test_seams) {
        settings.allow_loopback_http = true;
        if (const char* endpoint = environment_value("QV_TEST_UPDATER_ENDPOINT")) settings.endpoints = {endpoint};
        if (const char* pubkey = environment_value("QV_TEST_UPDATER_PUBKEY")) settings.pubkey = pubkey;
        if (const char* ca_file = environment_value("QV_TEST_UPDATER_CA_FILE")) settings.ca_file = ca_file;
    }
    return settings;
}

}  // namespace qv::shell

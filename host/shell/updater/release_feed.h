// The feed's release description ("latest.json") as the updater reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/updater/semver.h"

namespace qv::shell {

// A release newer than the running program, with this target's installer.
struct Release {
    std::string version;  // as the feed states it, without a leading "v"
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string download_url;
    std::string signature;  // base64 of the installer's minisign signature file
    nlohmann::ordered_json raw_json;
};

// The message of a feed that yields no release description, whatever the
// reason; the reason follows it.
inline constexpr const char* invalid_release = "Could not fetch a valid release JSON from the remote";

// Every endpoint must be HTTPS, or plain HTTP on loopback where that is
// allowed (test seams); refused before any request is made.
Status check_endpoints(const std::vector<std::string>& endpoints, bool allow_loopback_http = false);

// The offered release when its version is newer than `current`, none when
// it is not. The installer entry is looked up under "<target>-deb" and then
// "<target>" in "platforms", or taken from the top level in the
// single-target form.
Result<std::optional<Release>> read_release(const nlohmann::ordered_json& feed, const SemVer& current,
                                            const std::string& target);

}  // namespace qv::shell

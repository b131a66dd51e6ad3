/*
 * Turns a parsed update feed into the release to offer, or into an empty optional when the running
 * version is already current. read_release first checks the members that concern the whole
 * release, then compares versions, and only then looks for this target's installer. That order
 * means a feed that is not newer succeeds even when it has no entry for this platform. Failures
 * travel up as Result errors whose text names the offending member. check_endpoints is separate
 * and looks only at the configured URLs.
 */
#include "shell/updater/release_feed.h"

#include "shell/updater/https_client.h"
#include "shell/updater/rfc3339.h"

namespace qv::shell {

namespace {

// An optional text member; null counts as absent.
Result<std::optional<std::string>> optional_text(const nlohmann::ordered_json& feed, const char* key) {
    auto it = feed.find(key);
    if (it == feed.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return make_error(std::string("invalid value for `") + key + "`: expected a string");
    return std::optional<std::string>(it->get<std::string>());
}

struct Installer {
    std::string url;
    std::string signature;
};

Result<Installer> read_installer(const nlohmann::ordered_json& entry, const std::string& where) {
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string()) {
        return make_error("invalid value for " + where + ": `url` and `signature` must be strings");
    }
    return Installer{url->get<std::string>(), signature->get<std::string>()};
}

// Expects `platforms`, if present, to be an object already, which read_release has checked.
Result<Installer> find_installer(const nlohmann::ordered_json& feed, const std::string& target) {
    auto platforms = feed.find("platforms");
    if (platforms == feed.end()) return read_installer(feed, "the release");
    // The "-deb" key wins wherever it stands in the feed: for "linux-x86_64" the order is
    // "linux-x86_64-deb", then "linux-x86_64". A malformed "-deb" entry is an error and does not
    // fall back to the plain one.
    for (const std::string& key : {target + "-deb", target}) {
        auto entry = platforms->find(key);
        if (entry != platforms->end()) {
            if (!entry->is_object()) return make_error("invalid value for the platform `" + key + "`: expected an object");
            return read_installer(*entry, "the platform `" + key + "`");
        }
    }
    return make_error("the platform `" + target + "` was not found in the response `platforms` object");
}

}  // namespace

Status check_endpoints(const std::vector<std::string>& endpoints, bool allow_loopback_http) {
    if (endpoints.empty()) return make_error("Updater does not have any endpoints set.");
    for (const std::string& endpoint : endpoints) {
        // One unacceptable endpoint refuses the whole list, even if the others are HTTPS.
        if (!is_https_url(endpoint) && !(allow_loopback_http && is_loopback_http_url(endpoint))) {
            return make_error("The configured updater endpoint must use a secure protocol like `https`.");
        }
    }
    return ok_status();
}

Result<std::optional<Release>> read_release(const nlohmann::ordered_json& feed, const SemVer& current,
                                            const std::string& target) {
    if (!feed.is_object()) return wrap_error(invalid_release, "the response is not a JSON object");

    auto version_member = feed.find("version");
    if (version_member == feed.end() || !version_member->is_string()) {
        return make_error("invalid value for `version`: expected a string");
    }
    std::string version = version_member->get<std::string>();
    // parse_semver accepts no prefix, so a single "v" is dropped here: "v1.2.0" becomes "1.2.0",
    // which is also the text stored in the release.
    if (!version.empty() && version[0] == 'v') version.erase(0, 1);
    auto offered = parse_semver(version);
    if (!offered) return wrap_error("invalid value for `version`", offered.message());

    auto notes = optional_text(feed, "notes");
    if (!notes) return notes.error();
    auto pub_date = optional_text(feed, "pub_date");
    if (!pub_date) return pub_date.error();
    // The first dereference opens the Result, the second the optional, so an absent date skips the
    // check.
    if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
        return make_error("invalid value for `pub_date`: `" + **pub_date + "` is not an RFC 3339 date-time");
    }

    auto platforms = feed.find("platforms");
    if (platforms != feed.end() && !platforms->is_object()) {
        return make_error("invalid value for `platforms`: expected an object");
    }
    // Only presence is tested here; read_installer checks the types, and only for a newer release.
    if (platforms == feed.end() && !(feed.contains("url") && feed.contains("signature"))) {
        return wrap_error(invalid_release, "it has neither a `platforms` object nor a `url` and a `signature`");
    }

    // Equal precedence is not newer: "1.0.0+rebuild" against 1.0.0 compares as 0 and offers
    // nothing.
    if (compare_semver(*offered, current) <= 0) return std::optional<Release>();

    auto installer = find_installer(feed, target);
    if (!installer) return installer.error();
    return std::optional<Release>(Release{std::move(version), std::move(*notes), std::move(*pub_date),
                                          std::move(installer->url), std::move(installer->signature), feed});
}

}  // namespace qv::shell

/*
 * Finds a newer release at the configured endpoints, downloads its installer into a freshly made
 * folder, verifies the signature and hands the file to the install step. The public steps share no
 * state: the caller carries the Release from the check to the download, and the DownloadedUpdate
 * from there to the installation. Failures come back as Result or Status values. Once the download
 * folder exists, a failed transfer or verification removes it before the error is returned.
 */
#include "shell/updater/update_flow.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/json_depth.h"
#include "common/log.h"
#include "shell/updater/https_client.h"
#include "shell/updater/linux_install.h"
#include "shell/updater/minisign.h"

namespace qv::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* download_failed = "failed to download the update";

HttpsOptions https_options(const UpdaterSettings& settings) {
    return HttpsOptions{"Quorvalent/" + settings.current_version, settings.ca_file, settings.allow_loopback_http};
}

// The two layers of the result steer check_for_update: an error sends it to the next endpoint,
// while an empty optional ends the search with nothing to offer.
Result<std::optional<Release>> read_feed_response(const HttpsResponse& response, const SemVer& current,
                                                  const std::string& target) {
    // "No content" is how a feed says there is nothing to offer.
    if (response.status == 204) return std::optional<Release>();
    // 204 must be answered before this test, because it also lies within 200 to 299 and its empty
    // body would go on to the parser.
    if (response.status < 200 || response.status > 299) {
        return wrap_error(invalid_release, "the server answered with HTTP status " + std::to_string(response.status));
    }
    // The depth is checked on the raw text, so a deeply nested body is refused before a tree is
    // built from it.
    if (auto too_deep = json_depth_error(response.body)) return wrap_error(invalid_release, *too_deep);
    // With exceptions turned off by the last argument, malformed text yields a discarded value
    // instead of a throw.
    auto feed = nlohmann::ordered_json::parse(response.body, nullptr, false);
    if (feed.is_discarded()) return wrap_error(invalid_release, "the response is not valid JSON");
    return read_release(feed, current, target);
}

Result<fs::path> make_private_folder(const UpdaterSettings& settings) {
    std::error_code ec;
    // Only the lookup of the system's temporary folder can set ec; a configured folder leaves it
    // clear.
    fs::path parent = settings.download_dir.empty() ? fs::temp_directory_path(ec) : settings.download_dir;
    if (ec) return make_error("no temporary folder: " + ec.message());
    std::string pattern = (parent / "quorvalent-update-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700 and replaces the six X's in place, so pattern
    // holds the real name afterwards. The parent must already exist.
    if (!::mkdtemp(pattern.data())) return make_error("could not create a download folder: " + os_error_text(errno));
    return fs::path(pattern);
}

Status download_into(const UpdaterSettings& settings, const std::string& url, const fs::path& file, const EmitFn& emit) {
    // O_EXCL and O_NOFOLLOW refuse a name that already exists or is a symbolic link, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return make_error("could not create the download file: " + os_error_text(errno));
    DownloadListener listener{
        [&](std::optional<std::uint64_t> length) { emit(started_event(length)); },
        [&](std::uint64_t chunk) { emit(progress_event(chunk)); },
    };
    Status status = download_to_fd(url, fd, https_options(settings), listener);
    // Write errors can surface as late as fsync or close, so both are checked. Both also run after
    // a failed transfer, where the status test keeps the first error.
    if (::fsync(fd) != 0 && status) status = make_error("could not write the download: " + os_error_text(errno));
    if (::close(fd) != 0 && status) status = make_error("could not write the download: " + os_error_text(errno));
    return status;
}

}  // namespace

Result<std::optional<Release>> check_for_update(const UpdaterSettings& settings) {
    // The whole list is checked before the first request, so one refused address stops the check
    // even when it comes last.
    if (Status endpoints = check_endpoints(settings.endpoints, settings.allow_loopback_http); !endpoints) return endpoints.error();
    auto current = parse_semver(settings.current_version);
    if (!current) return wrap_error("the running version is not valid", current.message());

    Error last{invalid_release};
    for (const std::string& endpoint : settings.endpoints) {
        auto response = fetch_text(endpoint, https_options(settings));
        auto release = response ? read_feed_response(*response, *current, settings.target)
                                : Result<std::optional<Release>>(response.error());
        // The first readable answer ends the search, even if it offers nothing.
        if (release) return release;
        log_line("update feed " + endpoint + ": " + release.message());
        last = release.error();
    }
    return last;
}

nlohmann::json started_event(std::optional<std::uint64_t> content_length) {
    return {{"event", "Started"},
            {"data", {{"contentLength", content_length ? nlohmann::json(*content_length) : nlohmann::json()}}}};
}

nlohmann::json progress_event(std::uint64_t chunk_length) {
    return {{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
}

nlohmann::json finished_event() { return {{"event", "Finished"}}; }

Result<DownloadedUpdate> download_update(const UpdaterSettings& settings, const Release& release, const EmitFn& emit) {
    // The loopback allowance is not consulted here.
    if (!is_https_url(release.download_url)) {
        return make_error("The update download URL must use a secure protocol like `https`.");
    }
    // A key or signature that cannot be read would refuse any download, so
    // nothing is fetched for it.
    auto key = parse_minisign_public_key(settings.pubkey);
    if (!key) return key.error();
    auto signature = parse_minisign_signature(release.signature);
    if (!signature) return signature.error();

    auto folder = make_private_folder(settings);
    if (!folder) return wrap_error(download_failed, folder.message());
    DownloadedUpdate download{*folder, *folder / "installer"};
    if (Status status = download_into(settings, release.download_url, download.file, emit); !status) {
        discard_download(download);
        return wrap_error(download_failed, status.message());
    }
    // Sent before verification, so a listener can see "Finished" and the command can still fail.
    emit(finished_event());
    if (Status verified = verify_minisign(*key, *signature, download.file); !verified) {
        discard_download(download);
        return verified.error();
    }
    return download;
}

Status install_downloaded(const UpdaterSettings& settings, const DownloadedUpdate& download) {
    Status status = settings.install ? settings.install(download.file, settings.install_target)
                                     : install_update(download.file, settings.install_target);
    // The folder goes whatever the status, so another attempt needs a new download.
    discard_download(download);
    return status;
}

void discard_download(const DownloadedUpdate& download) {
    std::error_code ec;
    // The error code form does not throw when removal fails, and a folder that is already gone
    // counts as no error.
    fs::remove_all(download.folder, ec);
}

}  // namespace qv::shell

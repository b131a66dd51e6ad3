// The updater's three steps as plain functions: check the feed, download
// and verify the installer, install it. The facility runs them on its own
// threads.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "shell/ipc.h"
#include "shell/updater/release_feed.h"
#include "shell/updater/updater_settings.h"

namespace qv::shell {

// The offered release, or none when the feed's version is not newer. Each
// endpoint is tried in turn; the last failure is reported.
Result<std::optional<Release>> check_for_update(const UpdaterSettings& settings);

// A verified installer in a folder only this user can open.
struct DownloadedUpdate {
    std::filesystem::path folder;
    std::filesystem::path file;
};

// The download's events as the page's progress callback takes them.
nlohmann::json started_event(std::optional<std::uint64_t> content_length);
nlohmann::json progress_event(std::uint64_t chunk_length);
nlohmann::json finished_event();

// Downloads the installer into a private folder (mode 0700, the file 0600,
// never executable) and verifies its signature with the configured key.
// Only a verified download is returned; on any failure the folder is gone.
Result<DownloadedUpdate> download_update(const UpdaterSettings& settings, const Release& release, const EmitFn& emit);

// Hands the verified installer to the install step, then removes it.
Status install_downloaded(const UpdaterSettings& settings, const DownloadedUpdate& download);

void discard_download(const DownloadedUpdate& download);

}  // namespace qv::shell

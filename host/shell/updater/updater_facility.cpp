/*
 * Answers the page's updater commands by running the update steps on detached threads and
 * remembering found releases between commands. A check stores its release under a new rid, and the
 * later commands look it up by that number. Each of them first claims the entry under the mutex,
 * does the slow work without the lock, and ends the claim with release_claim or forget. The
 * threads share ownership of the state, so it outlives the facility while a command is running.
 */
#include "shell/updater/updater_facility.h"

#include <map>
#include <mutex>
#include <thread>

#include "shell/updater/update_flow.h"

namespace qv::shell {

void to_json(nlohmann::ordered_json& j, const UpdateMetadata& m) {
    j = nlohmann::ordered_json::object();
    j["rid"] = m.rid;
    j["currentVersion"] = m.current_version;
    j["version"] = m.version;
    // A missing date or body is written as null, so the key is present either way.
    j["date"] = m.date ? nlohmann::ordered_json(*m.date) : nlohmann::ordered_json();
    j["body"] = m.body ? nlohmann::ordered_json(*m.body) : nlohmann::ordered_json();
    j["rawJson"] = m.raw_json;
}

namespace {

struct PendingUpdate {
    Release release;
    // Set only between a verified download and its installation or removal.
    std::optional<DownloadedUpdate> download;
    bool busy = false;  // a download or installation holds it
};

std::optional<std::uint64_t> rid_of(const IpcPayload& payload) {
    auto it = payload.args.is_object() ? payload.args.find("rid") : payload.args.end();
    // Accepts 7 but refuses -1, 7.5 and "7". A number above the signed 64-bit range turns negative
    // in the conversion and is refused as well.
    if (it == payload.args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return std::nullopt;
    return it->get<std::uint64_t>();
}

}  // namespace

// The settings are filled in before the first command and only read afterwards, so threads use
// them without the lock. The mutex guards updates and next_rid.
struct UpdaterFacility::State {
    UpdaterSettings settings;
    std::mutex mutex;
    std::map<std::uint64_t, PendingUpdate> updates;
    std::uint64_t next_rid = 1;

    // Runs when the last owner lets go, so no command is active and no lock is needed. It removes
    // downloads that were never installed.
    ~State() {
        for (auto& [rid, update] : updates) {
            if (update.download) discard_download(*update.download);
        }
    }

    IpcReply check() {
        auto release = check_for_update(settings);
        if (!release) return IpcReply::error(release.message());
        if (!*release) return IpcReply::json("null");
        // Copies the fields before the release is moved into the map below; the rid stays 0 until
        // the lock is held.
        UpdateMetadata metadata{0, settings.current_version, (*release)->version, (*release)->pub_date,
                                (*release)->notes, (*release)->raw_json};
        {
            std::lock_guard lock(mutex);
            // Numbers start at 1 and are not reused, so two checks that find the same release get
            // separate handles, such as 1 and 2.
            metadata.rid = next_rid++;
            updates.emplace(metadata.rid, PendingUpdate{std::move(**release), std::nullopt, false});
        }
        nlohmann::ordered_json j = metadata;
        return IpcReply::json(j.dump());
    }

    // Claims the update for one download or installation at a time.
    Result<Release> claim(std::uint64_t rid, bool needs_download) {
        std::lock_guard lock(mutex);
        auto it = updates.find(rid);
        if (it == updates.end()) return make_error("the update " + std::to_string(rid) + " is unknown; check for updates first");
        if (it->second.busy) return make_error("the update is already being downloaded or installed");
        if (needs_download && !it->second.download) return make_error("the update has not been downloaded yet");
        // Set under the same lock as the busy test, so two commands cannot both claim the update.
        // The release is returned as a copy, which lets the caller work without the lock.
        it->second.busy = true;
        return it->second.release;
    }

    void release_claim(std::uint64_t rid, std::optional<DownloadedUpdate> download) {
        std::lock_guard lock(mutex);
        auto it = updates.find(rid);
        if (it == updates.end()) return;
        it->second.busy = false;
        // A failed repeat passes no download and leaves an earlier verified one installable; a
        // successful one replaces it and removes the old folder.
        if (download) {
            if (it->second.download) discard_download(*it->second.download);
            it->second.download = std::move(download);
        }
    }

    std::optional<DownloadedUpdate> take_download(std::uint64_t rid) {
        std::lock_guard lock(mutex);
        auto it = updates.find(rid);
        if (it == updates.end()) return std::nullopt;
        std::optional<DownloadedUpdate> download = std::move(it->second.download);
        // A moved-from optional still counts as holding a value, so without the reset forget would
        // treat the download as present.
        it->second.download.reset();
        return download;
    }

    // An installation spends the update, whether it succeeded or not; a
    // failed one is checked for anew.
    void forget(std::uint64_t rid) {
        std::lock_guard lock(mutex);
        auto it = updates.find(rid);
        if (it == updates.end()) return;
        if (it->second.download) discard_download(*it->second.download);
        updates.erase(it);
    }

    IpcReply download(std::uint64_t rid, const EmitFn& emit) {
        auto release = claim(rid, false);
        if (!release) return IpcReply::error(release.message());
        auto downloaded = download_update(settings, *release, emit);
        release_claim(rid, downloaded ? std::optional<DownloadedUpdate>(*downloaded) : std::nullopt);
        return downloaded ? IpcReply::json("null") : IpcReply::error(downloaded.message());
    }

    IpcReply install(std::uint64_t rid) {
        auto release = claim(rid, true);
        if (!release) return IpcReply::error(release.message());
        // The claim made sure that a download exists, and the busy mark keeps other commands from
        // taking it, so the optional holds a value here.
        std::optional<DownloadedUpdate> download = take_download(rid);
        Status status = install_downloaded(settings, *download);
        forget(rid);
        return status ? IpcReply::json("null") : IpcReply::error(status.message());
    }

    IpcReply download_and_install(std::uint64_t rid, const EmitFn& emit) {
        // An earlier download is not required and not used: the installer is fetched anew, and
        // forget removes the older one.
        auto release = claim(rid, false);
        if (!release) return IpcReply::error(release.message());
        auto downloaded = download_update(settings, *release, emit);
        if (!downloaded) {
            // Ends the claim but keeps the entry, so the page can try again with the same rid.
            release_claim(rid, std::nullopt);
            return IpcReply::error(downloaded.message());
        }
        Status status = install_downloaded(settings, *downloaded);
        forget(rid);
        return status ? IpcReply::json("null") : IpcReply::error(status.message());
    }
};

UpdaterFacility::UpdaterFacility(UpdaterSettings settings) : state_(std::make_shared<State>()) {
    state_->settings = std::move(settings);
}

void UpdaterFacility::dispatch(const std::string& command, IpcPayload payload, ReplyFn reply,
                               std::function<EmitFn(const std::string& key)> channel_for) {
    const bool known = command == "check" || command == "download" || command == "install" ||
                       command == "download_and_install";
    if (!known) {
        reply(IpcReply::error("plugin:updater|" + command + " is not supported by this program"));
        return;
    }
    // Bad arguments are answered on the caller's thread, before a worker is started.
    std::optional<std::uint64_t> rid = rid_of(payload);
    if (command != "check" && !rid) {
        reply(IpcReply::error("invalid args `rid` for command `" + command + "`: expected an unsigned integer"));
        return;
    }
    EmitFn emit;
    if (command == "download" || command == "download_and_install") {
        if (channel_for) emit = channel_for("onEvent");
        // The download step calls emit without testing it, so a missing channel is replaced by a
        // listener that does nothing.
        if (!emit) emit = [](const nlohmann::json&) {};
    }
    // Everything is captured by value because the thread can outlast this call; the copied state
    // pointer keeps the settings and the map alive.
    std::thread([state = state_, command, rid, emit = std::move(emit), reply = std::move(reply)] {
        if (command == "check") {
            reply(state->check());
        } else if (command == "download") {
            reply(state->download(*rid, emit));
        } else if (command == "install") {
            reply(state->install(*rid));
        } else {
            reply(state->download_and_install(*rid, emit));
        }
    }).detach();
}

}  // namespace qv::shell

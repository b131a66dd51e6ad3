/*
 * Answers the page's store commands from JSON objects held in memory and writes them to files in
 * the data folder. A load turns a name into a path, reads the file and hands out a rid; later
 * commands find the open store by that rid, change its data and mark it dirty, and a save or
 * flush_all brings it to disk. The mutex is taken in dispatch and flush_all, and the private
 * helpers that touch the open stores rely on their caller holding it.
 */
#include "shell/store_facility.h"

#include <cerrno>
#include <system_error>

#include "common/files.h"
#include "common/json_file.h"
#include "common/log.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace qv::shell {

namespace {

// The page's record of a store file moved aside, from a load that met it
// damaged or from its own "set_aside".
ordered_json set_aside_record(const fs::path& file, const fs::path& kept_as, const std::string& reason) {
    // Both paths are cut to their last part, so the page sees "settings.json" and
    // "settings.json.bak" without the folders.
    return {{"set_aside", {{"file", file.filename().string()}, {"kept_as", kept_as.filename().string()}, {"reason", reason}}}};
}

}  // namespace

StoreFacility::StoreFacility(fs::path data_dir) : data_dir_(std::move(data_dir)) {}

// The check works on the text of the name alone and does not touch the disk.
Result<fs::path> StoreFacility::store_path(const std::string& name) const {
    fs::path relative(name);
    // A NUL is refused because system calls end a path there, and would open a shorter name than
    // the one checked here.
    if (name.empty() || relative.is_absolute() || name.find('\0') != std::string::npos) {
        return make_error("invalid store path: " + name);
    }
    for (const fs::path& part : relative) {
        // A ".." is refused wherever it stands, so "a/../b.json" fails although it would stay
        // inside, while "a..b.json" passes.
        if (part == "..") return make_error("invalid store path: " + name);
    }
    // Normalizing makes "./a.json" and "a.json" one path. loaded_rid compares paths as they are,
    // so without this one file could be open as two stores.
    return data_dir_ / relative.lexically_normal();
}

// A missing file is no fault: it reads as an empty object, which is how a new store begins. Moving
// a faulty file aside is left to the caller, because reload must not do it.
StoreFacility::StoreRead StoreFacility::read_store_file(const fs::path& file) {
    const std::string name = file.filename().string();
    // With a detail such as "too deep", the message ends in ": too deep" and the reason is "too
    // deep". Without one the message ends at the file name and the reason says that it is not a
    // JSON object.
    const auto fault = [&](const char* verb, std::optional<std::string> detail) {
        std::string message = std::string("failed to ") + verb + " store " + name;
        if (detail) message += ": " + *detail;
        return StoreRead{{}, StoreFault{std::move(message), detail.value_or("it is not a JSON object")}};
    };
    JsonFileRead read = read_json_file(file);
    switch (read.state) {
    case JsonFileRead::State::missing:
        return {ordered_json::object(), std::nullopt};
    case JsonFileRead::State::failed:
        return fault("read", read.text);
    case JsonFileRead::State::out_of_bounds:
        return fault("parse", read.text);
    case JsonFileRead::State::read:
        break;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value. Valid JSON that is a
    // list or a number is refused as well, since the commands need keys.
    ordered_json data = ordered_json::parse(read.text, nullptr, false);
    if (data.is_discarded() || !data.is_object()) return fault("parse", std::nullopt);
    return {std::move(data), std::nullopt};
}

std::optional<std::uint32_t> StoreFacility::loaded_rid(const fs::path& file) const {
    for (const auto& [rid, store] : stores_) {
        if (store.file == file) return rid;
    }
    return std::nullopt;
}

// The Result is an error only for an invalid name. A damaged file is a successful answer holding a
// record instead of a number, so a caller has to look at what it got.
Result<ordered_json> StoreFacility::load(const std::string& name) {
    auto path = store_path(name);
    if (!path) return path.error();
    // This comes before the disk is read: loading an open store again gives the same rid and keeps
    // its unsaved changes.
    if (auto rid = loaded_rid(*path)) return ordered_json(*rid);
    StoreRead read = read_store_file(*path);
    if (read.fault) {
        // Never overwrite a damaged store with defaults: move it aside first,
        // so the user's data survives and the next load starts clean. The
        // page learns from the record which of the two became of the file.
        const std::string file = path->filename().string();
        Result<fs::path> backup = set_aside(*path);
        ordered_json answer;
        if (backup) {
            answer = set_aside_record(*path, *backup, read.fault->reason);
            answer["error"] = read.fault->message + " (kept as " + backup->filename().string() + ")";
        } else {
            answer["left_in_place"] = {{"file", file}, {"reason", read.fault->reason}};
            answer["error"] = read.fault->message + " (could not keep a copy: " + backup.message() + ")";
        }
        log_line(answer["error"].get<std::string>());
        return answer;
    }
    // A rid is used up only once the file has been read. No command closes a store, so a rid stays
    // good for the life of this object.
    std::uint32_t rid = next_rid_++;
    stores_[rid] = Store{*path, std::move(read.data), false};
    return ordered_json(rid);
}

// The pointer leads into the map, whose elements stay put when others are added. A negative,
// fractional or text rid is refused as missing.
Result<StoreFacility::Store*> StoreFacility::find(const nlohmann::json& args) {
    auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_unsigned()) return make_error("missing store rid");
    auto it = stores_.find(rid->get<std::uint32_t>());
    if (it == stores_.end()) return make_error("store not loaded");
    return &it->second;
}

Status StoreFacility::save(Store& store) {
    std::error_code ec;
    // The error code is not looked at; whether the save worked rests on replace_file alone.
    fs::create_directories(store.file.parent_path(), ec);
    std::string text = store.data.dump(2);
    if (auto failure = replace_file(store.file, text)) {
        return make_error("failed to save store " + store.file.filename().string() + ": " + failure->detail);
    }
    // Cleared only after the file is in place, so a store whose save failed is tried again by
    // flush_all.
    store.dirty = false;
    return ok_status();
}

namespace {

IpcReply reply_value(const ordered_json& value) { return IpcReply::json(value.dump()); }

}  // namespace

IpcReply StoreFacility::dispatch(const std::string& command, const IpcPayload& payload) {
    // Held for the whole command, so a change and its dirty mark are never seen apart.
    std::lock_guard lock(mutex_);
    const nlohmann::json& args = payload.args;

    if (command == "load" || command == "get_store") {
        const std::string name = string_member(args, "path");
        // Asks for the rid of a store that is already open and answers null otherwise; unlike
        // load, it opens nothing.
        if (command == "get_store") {
            auto path = store_path(name);
            if (!path) return IpcReply::error(path.message());
            auto rid = loaded_rid(*path);
            return rid ? reply_value(*rid) : IpcReply::json("null");
        }
        auto loaded = load(name);
        if (!loaded) return IpcReply::error(loaded.message());
        return reply_value(*loaded);
    }

    // Everything below works on an open store, so a bad rid is reported before an unknown command
    // is.
    auto found = find(args);
    if (!found) return IpcReply::error(found.message());
    Store& store = **found;
    const std::string key = string_member(args, "key");

    if (command == "get") {
        auto it = store.data.find(key);
        // The second item tells an absent key, [null,false], from a key that holds null,
        // [null,true].
        if (it == store.data.end()) return reply_value(ordered_json::array({nullptr, false}));
        return reply_value(ordered_json::array({*it, true}));
    }
    if (command == "set") {
        auto value = args.find("value");
        // A call without a value stores null under the key.
        store.data[key] = value == args.end() ? ordered_json() : ordered_json(*value);
        store.dirty = true;
        return IpcReply::json("null");
    }
    if (command == "has") return reply_value(store.data.contains(key));
    if (command == "delete") {
        bool removed = store.data.erase(key) > 0;
        // Deleting an absent key changes nothing, so it must neither set the mark nor wipe one
        // left by an earlier change.
        store.dirty = store.dirty || removed;
        return reply_value(removed);
    }
    if (command == "clear" || command == "reset") {
        store.data = ordered_json::object();
        store.dirty = true;
        return IpcReply::json("null");
    }
    if (command == "keys" || command == "values" || command == "entries") {
        ordered_json list = ordered_json::array();
        for (auto& [k, v] : store.data.items()) {
            if (command == "keys") list.push_back(k);
            else if (command == "values") list.push_back(v);
            else list.push_back(ordered_json::array({k, v}));
        }
        return reply_value(list);
    }
    if (command == "length") return reply_value(store.data.size());
    if (command == "reload") {
        // Success drops unsaved changes in favour of the file, or of an empty object if the file
        // is gone. On a fault the store in memory and the file both stay as they were.
        StoreRead read = read_store_file(store.file);
        if (read.fault) return IpcReply::error(read.fault->message);
        store.data = std::move(read.data);
        store.dirty = false;
        return IpcReply::json("null");
    }
    // The page found content it cannot bring to its current form: the file
    // goes aside as a damaged one does at load, so the next save cannot
    // write over it, and the store starts empty.
    if (command == "set_aside") {
        // The file on disk is what gets kept; changes that were only in memory are dropped below.
        // If the move fails, the store is left untouched.
        Result<fs::path> kept = set_aside(store.file);
        if (!kept) return IpcReply::error("failed to keep store " + store.file.filename().string() + " aside: " + kept.message());
        const std::string reason = string_member(args, "reason");
        log_line(store.file.filename().string() + " was set aside as " + kept->filename().string() + ": " + reason);
        store.data = ordered_json::object();
        // An empty store marked dirty would make flush_all write a new file that the page never
        // asked for.
        store.dirty = false;
        return reply_value(set_aside_record(store.file, *kept, reason));
    }
    if (command == "save") {
        auto saved = save(store);
        if (!saved) return IpcReply::error(saved.message());
        return IpcReply::json("null");
    }
    return IpcReply::error("store command not supported: " + command);
}

// One store that cannot be saved is logged and the loop goes on, so it does not cost the others
// their changes.
void StoreFacility::flush_all() {
    std::lock_guard lock(mutex_);
    for (auto& [rid, store] : stores_) {
        if (!store.dirty) continue;
        if (auto saved = save(store); !saved) log_line(saved.message());
    }
}

}  // namespace qv::shell

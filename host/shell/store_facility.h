// JSON key-value store files in the application data folder.
//
// A store is one JSON object, written with a two-space indent through a
// temporary file and a rename. Stores are flushed at exit. A file that is no
// JSON object is moved aside at load, and so is one whose content the page
// asks to set aside ("set_aside", with the reason); the store is then empty.
// A load that meets a damaged file answers, in place of the store's rid, a
// record of what became of the file, {"set_aside": {file, kept_as, reason}}
// or {"left_in_place": {file, reason}} where no copy could be kept, with the
// whole failure text as "error"; the page rejects its load with that text.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/ipc.h"

namespace qv::shell {

class StoreFacility {
public:
    explicit StoreFacility(std::filesystem::path data_dir);

    // command is the part after "plugin:store|".
    IpcReply dispatch(const std::string& command, const IpcPayload& payload);

    // Writes every store with unsaved changes; called at exit.
    void flush_all();

    // The store file for a name from the page: a relative path that stays
    // inside the data folder.
    Result<std::filesystem::path> store_path(const std::string& name) const;

private:
    struct Store {
        std::filesystem::path file;
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        bool dirty = false;
    };

    // Why a file cannot be a store: the whole text, and its lower part.
    struct StoreFault {
        std::string message;
        std::string reason;
    };
    struct StoreRead {
        nlohmann::ordered_json data;
        std::optional<StoreFault> fault;
    };

    // The store's rid, or the record of a damaged file.
    Result<nlohmann::ordered_json> load(const std::string& name);
    std::optional<std::uint32_t> loaded_rid(const std::filesystem::path& file) const;
    Result<Store*> find(const nlohmann::json& args);
    Status save(Store& store);
    StoreRead read_store_file(const std::filesystem::path& file);

    std::filesystem::path data_dir_;
    std::mutex mutex_;
    std::map<std::uint32_t, Store> stores_;
    std::uint32_t next_rid_ = 1;
};

}  // namespace qv::shell

// The shell's updater facility: "plugin:updater|<command>".
//
//   check                 {}                                   -> null | UpdateMetadata
//   download              {"rid": N, "onEvent": {"$channel"}}  -> null, once verified
//   install               {"rid": N}                           -> null, once installed
//   download_and_install  {"rid": N, "onEvent": {"$channel"}}  -> null, once installed
//
// "onEvent" receives {"event":"Started","data":{"contentLength":N|null}},
// one {"event":"Progress","data":{"chunkLength":N}} per received chunk and
// {"event":"Finished"} when the download is complete (verification and
// installation follow). Every command works on a thread of its own and
// answers exactly once; failures answer with the message text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/ipc.h"
#include "shell/updater/updater_settings.h"

namespace qv::shell {

// What `check` answers when the feed offers a newer version.
struct UpdateMetadata {
    std::uint64_t rid = 0;  // the handle that download and install take
    std::string current_version;
    std::string version;
    std::optional<std::string> date;  // the feed's "pub_date"
    std::optional<std::string> body;  // the feed's "notes"
    nlohmann::ordered_json raw_json;  // the whole release description
};

// Keys as the page's updater API reads them: rid, currentVersion, version,
// date, body, rawJson.
void to_json(nlohmann::ordered_json& j, const UpdateMetadata& m);

class UpdaterFacility {
public:
    explicit UpdaterFacility(UpdaterSettings settings);

    void dispatch(const std::string& command, IpcPayload payload, ReplyFn reply,
                  std::function<EmitFn(const std::string& key)> channel_for);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv::shell

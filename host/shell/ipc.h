// One page request as the transport delivers it, and its one reply.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/bytes.h"

namespace qv::shell {

// The page sends one JSON argument object. Byte buffers inside it travel
// beside the JSON as binary blobs; the member that held one reads
// {"$bytes": N}, N being the blob's index. A page that passes a byte buffer
// in place of the argument object sends a raw payload instead.
struct IpcPayload {
    nlohmann::json args = nlohmann::json::object();
    std::vector<Bytes> blobs;
    bool raw = false;
    Bytes raw_bytes;

    // The blob a {"$bytes": N} member refers to, or nullptr.
    const Bytes* blob_of(const nlohmann::json& member) const;
};

struct IpcReply {
    enum class Kind { json, bytes, error };
    Kind kind = Kind::json;
    std::string json_text;  // json: the result; error: the JSON error value
    Bytes bytes;            // bytes: a byte-buffer result

    static IpcReply json(std::string text) { return {Kind::json, std::move(text), {}}; }
    static IpcReply binary(Bytes data) { return {Kind::bytes, {}, std::move(data)}; }
    // Rejects the page's promise with this string as the error value.
    static IpcReply error(const std::string& message) {
        return {Kind::error, nlohmann::json(message).dump(), {}};
    }
};

// A string member of a facility's argument object, or "" when it is
// missing or not a string.
std::string string_member(const nlohmann::json& args, const char* key);

// Answers one request. Callable from any thread; the transport moves the
// answer to the main thread. Each request is answered exactly once.
using ReplyFn = std::function<void(IpcReply)>;

// Sends an event to the page's listeners of a channel (for progress and
// streaming). Callable from any thread.
using EmitFn = std::function<void(const nlohmann::json& event)>;

}  // namespace qv::shell

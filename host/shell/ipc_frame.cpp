/*
 * Turns the bytes of a page request into an IpcPayload and offers the lookups that facilities use
 * on it. The decoder consumes its view from the front, taking one kind byte, then the
 * length-prefixed JSON, then blobs until nothing is left, and it checks each length against the
 * bytes that remain before using it. A failure at any point discards what was decoded so far and
 * leaves a reason in the error string.
 */
#include "shell/ipc_frame.h"

#include <cstdint>
#include <cstring>

#include "common/json_depth.h"

namespace qv::shell {

const Bytes* IpcPayload::blob_of(const nlohmann::json& member) const {
    // A marker has exactly one member, so an ordinary object that happens to hold "$bytes" beside
    // other keys is not taken for a blob.
    if (!member.is_object() || member.size() != 1) return nullptr;
    auto it = member.find("$bytes");
    // Parsed JSON stores -1 as signed and 1.5 as a float, so both are refused here and the index
    // below cannot be negative.
    if (it == member.end() || !it->is_number_unsigned()) return nullptr;
    auto index = it->get<std::uint64_t>();
    return index < blobs.size() ? &blobs[index] : nullptr;
}

std::string string_member(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return {};
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

namespace {

// Bytes 05 00 00 00 give 5. With fewer than four bytes left, neither the view nor the output
// changes.
bool read_u32(std::string_view& in, std::uint32_t& out) {
    if (in.size() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    out = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
          std::uint32_t(p[3]) << 24;
    in.remove_prefix(4);
    return true;
}

}  // namespace

std::optional<IpcPayload> decode_ipc_body(std::string_view body, std::string& error) {
    IpcPayload payload;
    if (body.empty()) return payload;  // no arguments at all
    const char kind = body.front();
    body.remove_prefix(1);
    if (kind == 'R') {
        payload.raw = true;
        // With null arguments, string_member finds no object and returns "" for every key of a raw
        // request.
        payload.args = nullptr;
        payload.raw_bytes.assign(body.begin(), body.end());
        return payload;
    }
    if (kind != 'J') {
        error = "unknown request body kind";
        return std::nullopt;
    }
    std::uint32_t json_length = 0;
    if (!read_u32(body, json_length) || body.size() < json_length) {
        error = "truncated request body";
        return std::nullopt;
    }
    // The depth is checked before parsing, so an over-nested text is refused without building its
    // tree. Only the JSON part is examined, not the blobs behind it.
    if (auto too_deep = json_depth_error(body.substr(0, json_length))) {
        error = "request arguments: " + *too_deep;
        return std::nullopt;
    }
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value. Any
    // valid JSON passes, even an array or a number.
    payload.args = nlohmann::json::parse(body.substr(0, json_length), nullptr, false);
    if (payload.args.is_discarded()) {
        error = "request arguments are not JSON";
        return std::nullopt;
    }
    body.remove_prefix(json_length);
    while (!body.empty()) {
        std::uint32_t length = 0;
        if (!read_u32(body, length) || body.size() < length) {
            error = "truncated request blob";
            return std::nullopt;
        }
        // An empty blob still takes a place in the list, which keeps the indexes of later blobs
        // right.
        payload.blobs.emplace_back(body.begin(), body.begin() + length);
        body.remove_prefix(length);
    }
    return payload;
}

}  // namespace qv::shell

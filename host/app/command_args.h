// Taking a command's arguments from the page's payload, one key at a time,
// in the order the command declares them. The first failure ends the call
// with the bridge's message; the body never runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "projects/export_document.h"
#include "projects/project_commands.h"
#include "shell/ipc.h"

namespace qv::app {

class CommandArgs {
public:
    CommandArgs(std::string command, const shell::IpcPayload& payload)
        : command_(std::move(command)), payload_(payload) {}

    Result<std::string> string(const char* key) const;
    Result<double> number(const char* key) const;
    Result<std::uint32_t> u32(const char* key) const;
    Result<std::int64_t> i64(const char* key) const;
    Result<std::vector<double>> numbers(const char* key) const;
    Result<std::vector<std::string>> strings(const char* key) const;
    Result<Bytes> bytes(const char* key) const;
    // Whether the payload carries the key: for arguments a command may go without.
    bool has(const char* key) const;
    Result<std::vector<projects::ImageEntry>> image_entries(const char* key) const;
    // [{ standIn: bytes, sessionId + imageId | token }, ...]
    Result<std::vector<projects::StandInPicture>> stand_in_pictures(const char* key) const;

private:
    // The member under the key, or the failure for a missing key or a raw
    // payload.
    Result<const nlohmann::json*> member(const char* key) const;
    Error invalid(const char* key, const std::string& detail) const;

    std::string command_;
    const shell::IpcPayload& payload_;
};

// The JSON reader's description of a value, for mismatch texts:
// "string \"abc\"", "integer `5`", "floating point `5.5`", "null", ...
std::string describe_json_value(const nlohmann::json& value);

}  // namespace qv::app

// Taking a command's arguments from the page's payload, one key at a time,
// in the order the command declares them. The first failure ends the call
// with the bridge's message; the body never runs.
//
// A text under a key that names a path or an id (see command_args.cpp) is
// refused with a control character in it, NUL above all: the file system
// reads a path up to its first NUL, so "keep.txt\0.pdf" would be keep.txt
// to it and a .pdf to every check before. A single id (not one in a list)
// is refused empty too: an empty id names the folder that holds the ids'
// files instead of one of them.
//
// Every list argument is taken with the most elements it may hold, so a
// hostile list is refused before a body runs once per element.
#pragma once

#include <cstddef>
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
    Result<std::vector<double>> numbers(const char* key, std::size_t most) const;
    Result<std::vector<std::string>> strings(const char* key, std::size_t most) const;
    // `most` bytes, from a blob or from a JSON array.
    Result<Bytes> bytes(const char* key, std::size_t most) const;
    // Whether the payload carries the key: for arguments a command may go without.
    bool has(const char* key) const;
    Result<std::vector<projects::ImageEntry>> image_entries(const char* key, std::size_t most) const;
    // [{ standIn: bytes, sessionId + imageId | token }, ...]
    Result<std::vector<projects::StandInPicture>> stand_in_pictures(const char* key, std::size_t most) const;

private:
    // The member under the key, or the failure for a missing key or a raw
    // payload.
    Result<const nlohmann::json*> member(const char* key) const;
    // The member under the key as an array of at most `most` elements.
    Result<const nlohmann::json*> list(const char* key, std::size_t most) const;
    Error invalid(const char* key, const std::string& detail) const;

    std::string command_;
    const shell::IpcPayload& payload_;
};

// The JSON reader's description of a value, for mismatch texts:
// "string \"abc\"", "integer `5`", "floating point `5.5`", "null", ...
std::string describe_json_value(const nlohmann::json& value);

}  // namespace qv::app

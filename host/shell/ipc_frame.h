// The byte layout of a page request body.
//
//   'J' u32 json_length json (u32 blob_length blob)*   argument object + blobs
//   'R' bytes...                                        a raw byte payload
//
// Lengths are little-endian. Byte buffers travel as blobs so a large video
// never becomes a JSON array of numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/ipc.h"

namespace qv::shell {

// nullopt with a reason when the body is malformed.
std::optional<IpcPayload> decode_ipc_body(std::string_view body, std::string& error);

}  // namespace qv::shell

// Pictures the page drew for an export, handed over once and then named by
// a token, so that every format's writer reads them here instead of the page
// sending the same bytes again with each document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace qv::projects {

// Keeps the bytes until released or the app ends; answers the token.
std::string hold_export_picture(Bytes data);
// The bytes a token stands for; the error says the picture is gone.
Result<std::shared_ptr<const Bytes>> held_export_picture(const std::string& token);
// Forgets the given tokens (unknown ones are ignored).
void release_export_pictures(const std::vector<std::string>& tokens);

}  // namespace qv::projects

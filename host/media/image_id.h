// The character rule of image ids, which session ids follow too: it keeps
// every file an id names inside its own folder.
#pragma once

#include <string>
#include <string_view>

namespace qv::media {

// True when every character is an ASCII letter or digit, a character above
// U+007F that is Alphabetic or a number (Nd, Nl, No), "-" or "_". The empty
// text passes; text that is not UTF-8 does not.
bool is_valid_image_id(std::string_view id);

// "不正な image_id です: {id}"
std::string invalid_image_id_message(const std::string& id);

}  // namespace qv::media

/*
 * Checks ids one code point at a time: is_valid_image_id decodes the UTF-8 and stops at the first
 * malformed sequence or character that is_id_character refuses.
 */
#include "media/image_id.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace qv::media {

namespace {

bool is_id_character(UChar32 c) {
    if (c < 0x80) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    }
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

bool is_valid_image_id(std::string_view id) {
    // The decoding offset is an int32_t, so a longer text is refused before its size is narrowed.
    if (id.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(id.data());
    const auto length = static_cast<int32_t>(id.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        // U8_NEXT moves offset forward itself and yields a negative value for malformed bytes.
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || !is_id_character(c)) return false;
    }
    return true;
}

std::string invalid_image_id_message(const std::string& id) { return "不正な image_id です: " + id; }

}  // namespace qv::media

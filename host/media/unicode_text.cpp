#include "media/unicode_text.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace qv::media {

namespace {

const uint8_t* as_bytes(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const uint8_t* data = as_bytes(bytes);
    size_t position = 0;
    while (position < bytes.size()) {
        // One character is at most four bytes; looking no further keeps the
        // offsets within ICU's 32-bit range whatever the input's size.
        const int32_t available = static_cast<int32_t>(std::min<size_t>(bytes.size() - position, 4));
        int32_t length = 0;
        UChar32 c;
        U8_NEXT(data + position, length, available, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
        } else {
            out.append(bytes.substr(position, static_cast<size_t>(length)));
        }
        position += static_cast<size_t>(length);
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string trim_unicode_space(std::string_view text) {
    const uint8_t* data = as_bytes(text);
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(data, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(data, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string to_upper_unicode(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string to_lower_unicode(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace qv::media

#include "projects/utf8_text.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace qv::projects {

namespace {

// ICU's macros index with int32_t; longer texts are walked in windows that
// end on a code point boundary.
template <class OnChar>
void walk_utf8(std::string_view bytes, OnChar on_char) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t base = 0;
    while (base < bytes.size()) {
        const int32_t window =
            static_cast<int32_t>(std::min<size_t>(bytes.size() - base, size_t{1} << 30));
        int32_t offset = 0;
        // Stop a few bytes early so no sequence is cut at the window's end,
        // unless this window reaches the end of the text.
        const int32_t limit = base + window == bytes.size() ? window : window - 4;
        while (offset < limit) {
            const int32_t start = offset;
            UChar32 c;
            U8_NEXT(data + base, offset, window, c);
            if (!on_char(base + start, base + offset, c)) return;
        }
        base += offset;
    }
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
    std::optional<std::string> error;
    walk_utf8(bytes, [&](size_t start, size_t, UChar32 c) {
        if (c >= 0) return true;
        error = "invalid UTF-8 at byte offset " + std::to_string(start);
        return false;
    });
    return error;
}

std::string lossy_utf8(std::string_view bytes) {
    if (!utf8_error(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 16);
    walk_utf8(bytes, [&](size_t start, size_t end, UChar32 c) {
        if (c >= 0) {
            text.append(bytes.substr(start, end - start));
        } else {
            text.append("\xEF\xBF\xBD");
        }
        return true;
    });
    return text;
}

}  // namespace qv::projects

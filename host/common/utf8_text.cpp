/*
 * Decodes UTF-8 strictly, one sequence at a time. sequence_length judges the start of the bytes,
 * and its sign tells a good sequence from a bad one; the search for the first error and the lossy
 * conversion both step through the input by its result, so they agree on where each fault lies.
 */
#include "common/utf8_text.h"

namespace qv {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of the bytes, or the
// negated length of its longest ill-formed prefix (at least 1).
int sequence_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    int length = 0;
    // Only the second byte can have a narrower range; later ones are always 0x80 to 0xBF. After
    // 0xE0 it starts at 0xA0, so E0 80 80 is refused at its second byte.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // The first i bytes were good, so they form the bad prefix: E6 97 at the end of the input
        // gives -2.
        if (static_cast<std::size_t>(i) >= bytes.size()) return -i;
        const unsigned char next = byte(i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return -i;
    }
    return length;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // Needs at least one byte, which the loop condition ensures.
        const int length = sequence_length(bytes.substr(offset));
        if (length < 0) return offset;
        offset += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8(bytes); }

std::optional<std::string> utf8_error(std::string_view bytes) {
    const std::optional<std::size_t> offset = first_invalid_utf8(bytes);
    if (!offset) return std::nullopt;
    return "invalid UTF-8 at byte offset " + std::to_string(*offset);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const int length = sequence_length(bytes);
        if (length > 0) {
            out.append(bytes.substr(0, static_cast<std::size_t>(length)));
            bytes.remove_prefix(static_cast<std::size_t>(length));
        } else {
            out.append(kReplacement);
            // The byte that broke the sequence is not removed, as it may start a good one: E8 AA
            // 'x' becomes one replacement and then "x".
            bytes.remove_prefix(static_cast<std::size_t>(-length));
        }
    }
    return out;
}

// The result is for display only: two different paths can give the same text once bytes are
// replaced.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace qv

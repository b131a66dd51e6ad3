#include "account/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace qv::account {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of the bytes, or the
// negated length of its longest ill-formed prefix (at least 1), following
// the Unicode rule of replacing each maximal ill-formed subpart once.
int sequence_length(std::string_view bytes) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= bytes.size()) return -i;
        const unsigned char next = byte(i);
        const unsigned char min = i == 1 ? low : 0x80;
        const unsigned char max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return -i;
    }
    return length;
}

std::string charset_of(std::string_view content_type) {
    std::string lowered(content_type);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lowered.find("charset=");
    if (at == std::string::npos) return "";
    std::string value = lowered.substr(at + 8);
    value = value.substr(0, value.find(';'));
    std::erase_if(value, [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; });
    return value;
}

std::string convert_with_iconv(iconv_t converter, std::string_view body) {
    std::string out;
    std::vector<char> buffer(4096);
    char* in = const_cast<char*>(body.data());
    size_t in_left = body.size();
    while (in_left > 0) {
        char* out_ptr = buffer.data();
        size_t out_left = buffer.size();
        const size_t rc = iconv(converter, &in, &in_left, &out_ptr, &out_left);
        out.append(buffer.data(), out_ptr - buffer.data());
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // An ill-formed or cut-off sequence: replace one byte and go on.
        out.append(kReplacement);
        ++in;
        --in_left;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    iconv(converter, nullptr, nullptr, &out_ptr, &out_left);
    out.append(buffer.data(), out_ptr - buffer.data());
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const int length = sequence_length(bytes);
        if (length < 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const int length = sequence_length(bytes);
        if (length > 0) {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        } else {
            out.append(kReplacement);
            bytes.remove_prefix(-length);
        }
    }
    return out;
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return utf8_lossy(body);
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(body);
    std::string text = convert_with_iconv(converter, body);
    iconv_close(converter);
    return text;
}

}  // namespace qv::account

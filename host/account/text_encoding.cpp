/*
 * Picks the charset name out of the content type, then either repairs the body as UTF-8 or runs it
 * through iconv in buffer-sized steps, adding a replacement character for each byte that has to be
 * skipped.
 */
#include "account/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "common/utf8_text.h"

namespace qv::account {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string charset_of(std::string_view content_type) {
    std::string lowered(content_type);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lowered.find("charset=");
    if (at == std::string::npos) return "";
    // 8 is the length of "charset=". From text/html; Charset="Shift_JIS"; x=1 the steps below
    // leave shift_jis.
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
        // The buffer was full: its content is already appended and the input pointer stands at the
        // unread rest, so the next pass goes on with an empty buffer.
        if (errno == E2BIG) continue;
        // An ill-formed or cut-off sequence: replace one byte and go on.
        out.append(kReplacement);
        ++in;
        --in_left;
        // Puts the converter back to its initial state, so that a shift state from before the bad
        // byte does not affect what follows.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    // A null input makes iconv write out what it may still hold back at the end of the body.
    iconv(converter, nullptr, nullptr, &out_ptr, &out_left);
    out.append(buffer.data(), out_ptr - buffer.data());
    return out;
}

}  // namespace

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

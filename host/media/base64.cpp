/*
 * Converts bytes to base64 and back, with a decoder that accepts one spelling for each byte
 * string. Both directions work on groups of three bytes and four symbols and share one alphabet,
 * which the decoder reads through a reverse table built at compile time. Decoding handles all
 * groups but the last in a fast loop, then checks the last for padding, length and leftover bits.
 * The first fault ends the call with an error, so a caller never gets partial output.
 */
#include "media/base64.h"

#include <array>
#include <cstdint>

namespace qv::media {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the symbol values 0 to 63, so it cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

// Maps 'A' to 0 and '/' to 63. The pad character stays invalid like any other byte, so padding
// before the last group is reported as an invalid symbol.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<std::uint8_t>(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

Error invalid_symbol(size_t offset, std::uint8_t byte) {
    return make_error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, placed at the top of the group with zeros below. "f" (0x66)
        // gives the values 25 and 32, so "Zg" and two pads.
        std::uint32_t group = data[i] << 16;
        if (rest == 2) group |= data[i + 1] << 8;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : kPad;
        out += kPad;
    }
    return out;
}

// The last group (one to four symbols) is read apart from the others, since
// only it may hold padding; a fault is reported at the first offending byte.
Result<std::string> base64_decode(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const size_t length = text.size();
    if (length == 0) return std::string();

    const size_t remainder = length % 4;
    // A stray last byte (a line break, say) is named before the length.
    if (remainder == 1 && data[length - 1] != kPad && kDecode[data[length - 1]] == kInvalid) {
        return invalid_symbol(length - 1, data[length - 1]);
    }
    // Holds back the last group even when it is full: lengths 5 to 8 all give 4. Everything before
    // it must be plain symbols.
    const size_t body_end = length - (remainder == 0 ? 4 : remainder);

    std::string out;
    out.reserve(length / 4 * 3);
    for (size_t i = 0; i < body_end; i += 4) {
        std::uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            std::uint8_t value = kDecode[data[i + k]];
            if (value == kInvalid) return invalid_symbol(i + k, data[i + k]);
            group = (group << 6) | value;
        }
        out += static_cast<char>(group >> 16);
        out += static_cast<char>((group >> 8) & 0xFF);
        out += static_cast<char>(group & 0xFF);
    }

    std::uint8_t symbols[4] = {};
    size_t symbol_count = 0;
    size_t padding_count = 0;
    size_t first_padding = 0;
    std::uint8_t last_symbol = 0;
    for (size_t i = body_end; i < length; ++i) {
        const std::uint8_t byte = data[i];
        const size_t position = i - body_end;
        if (byte == kPad) {
            // Padding may only follow two or three symbols of the group.
            if (position < 2) return invalid_symbol(i, byte);
            // Kept for the error below: in "Zg=a" the fault is the pad at offset 2, not the letter
            // after it.
            if (padding_count == 0) first_padding = i;
            ++padding_count;
            continue;
        }
        if (padding_count > 0) return invalid_symbol(first_padding, kPad);
        if (kDecode[byte] == kInvalid) return invalid_symbol(i, byte);
        last_symbol = byte;
        symbols[symbol_count++] = kDecode[byte];
    }
    // One symbol carries six bits, too few for a byte. "Zm9vZ" reports 4 + 1 = 5.
    if (symbol_count < 2) return make_error("Invalid input length: " + std::to_string(body_end + symbol_count));
    // Catches missing pads: "Zg" has two symbols and no pads, and 2 is not a multiple of 4.
    if ((padding_count + symbol_count) % 4 != 0) return make_error("Invalid padding");

    const size_t byte_count = symbol_count * 6 / 8;
    // The symbols are packed from the top bit down, so the first output byte is bits 31 to 24.
    std::uint32_t bits = (symbols[0] << 26) | (symbols[1] << 20) | (symbols[2] << 14) | (symbols[3] << 8);
    // Masks the bits below the output bytes. For "Zh==" one byte is used, and 'h' (33) leaves a
    // set bit under it, so the text is refused; "Zg==" is the one spelling of that byte.
    const std::uint32_t unused = ~0u >> (byte_count * 8);
    if ((bits & unused) != 0) {
        return make_error("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                          std::to_string(body_end + symbol_count - 1) + ".");
    }
    for (size_t k = 0; k < byte_count; ++k) out += static_cast<char>((bits >> (24 - 8 * k)) & 0xFF);
    return out;
}

}  // namespace qv::media

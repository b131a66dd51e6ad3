/*
 * Turns ffprobe's text fields into exact integers and uses them to work out the first tick a seek
 * keeps. frame_clock_from builds the clock from a probe, seek_text_us reads a seek text through
 * the same decimal parser as the start time, and first_kept_pts combines the two. Input that does
 * not fit the arithmetic yields an empty optional rather than an approximation, so a caller can
 * choose another way.
 */
#include "media/frame_clock.h"

#include <charconv>
#include <limits>
#include <string>

namespace qv::media {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
// Far beyond any recording, and small enough that the rescaling below
// cannot overflow.
constexpr std::int64_t kLongestSeconds = std::int64_t{1} << 40;

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "[-]digits[.digits]" in microseconds, the seventh decimal on dropped.
std::optional<std::int64_t> decimal_us(std::string_view text, bool allow_negative) {
    bool negative = false;
    if (allow_negative && !text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // A dot demands digits on both sides, so "5." and ".5" are refused, while a text without a dot
    // may have an empty fraction.
    if (!all_digits(whole) || (dot != std::string_view::npos && !all_digits(fraction))) return std::nullopt;
    std::int64_t seconds = 0;
    auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
    if (ec != std::errc() || end != whole.data() + whole.size() || seconds > kLongestSeconds) return std::nullopt;
    std::int64_t micros = 0;
    // The place value falls from 100000 to 1 and then to 0, which ends the loop after six
    // decimals: "0.25" adds 200000 and 50000.
    std::int64_t place = kMicrosPerSecond / 10;
    for (std::size_t i = 0; i < fraction.size() && place > 0; ++i, place /= 10) micros += place * (fraction[i] - '0');
    const std::int64_t total = seconds * kMicrosPerSecond + micros;
    return negative ? -total : total;
}

// "1/15360" with both parts positive.
bool read_time_base(const std::string& text, std::int64_t& num, std::int64_t& den) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    const std::string_view a(text.data(), slash);
    const std::string_view b(text.data() + slash + 1, text.size() - slash - 1);
    if (!all_digits(a) || !all_digits(b)) return false;
    auto [end_a, ec_a] = std::from_chars(a.data(), a.data() + a.size(), num);
    auto [end_b, ec_b] = std::from_chars(b.data(), b.data() + b.size(), den);
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    // With both parts held to 32 bits, the products in first_kept_pts stay well inside 128 bits; a
    // zero part is refused because num ends up in a divisor there.
    return ec_a == std::errc() && ec_b == std::errc() && num > 0 && den > 0 && num <= kLargest && den <= kLargest;
}

bool timestamps_kept_as_they_are(const std::string& format_name) {
    // AVI is left to the one-image command: with packed B-frames (MPEG-4 in
    // AVI, as many recorders write it) a grouped run keeps other frames.
    return format_name == "mov,mp4,m4a,3gp,3g2,mj2" || format_name == "matroska,webm";
}

}  // namespace

std::optional<FrameClock> frame_clock_from(const FfprobeOutput& probe) {
    if (!probe.streams || !probe.format || !probe.format->format_name) return std::nullopt;
    if (!timestamps_kept_as_they_are(*probe.format->format_name)) return std::nullopt;
    const FfprobeStream* video = nullptr;
    for (const FfprobeStream& stream : *probe.streams) {
        if (stream.codec_type != "video") continue;
        // A second video stream, such as an embedded cover picture, leaves open which one a
        // command would take, so no clock is given.
        if (video) return std::nullopt;
        video = &stream;
    }
    if (!video || !video->time_base) return std::nullopt;
    FrameClock clock;
    if (!read_time_base(*video->time_base, clock.time_base_num, clock.time_base_den)) return std::nullopt;
    // A missing start time counts as 0, but one that is present and unreadable refuses the clock.
    if (probe.format->start_time) {
        std::optional<std::int64_t> start = decimal_us(*probe.format->start_time, true);
        if (!start) return std::nullopt;
        clock.start_us = *start;
    }
    clock.width = video->width.value_or(0);
    clock.height = video->height.value_or(0);
    return clock;
}

std::optional<std::int64_t> seek_text_us(std::string_view text) { return decimal_us(text, false); }

std::string microseconds_text(std::int64_t us) {
    const char* sign = us < 0 ? "-" : "";
    // Negating in unsigned arithmetic keeps the most negative value defined, which a plain -us
    // would not.
    const std::uint64_t magnitude = us < 0 ? 0 - static_cast<std::uint64_t>(us) : static_cast<std::uint64_t>(us);
    std::string fraction = std::to_string(magnitude % kMicrosPerSecond);
    // Leading zeros hold the decimal places: -23220 has the fraction "23220", padded to "023220",
    // and gives "-0.023220".
    fraction.insert(0, 6 - fraction.size(), '0');
    return sign + std::to_string(magnitude / kMicrosPerSecond) + "." + fraction;
}

std::int64_t first_kept_pts(const FrameClock& clock, std::int64_t seek_us) {
    // us * den / (1e6 * num), to the nearest tick with halves away from zero.
    const __int128 shift = static_cast<__int128>(seek_us) + clock.start_us;
    const __int128 divisor = static_cast<__int128>(kMicrosPerSecond) * clock.time_base_num;
    const __int128 magnitude = (shift < 0 ? -shift : shift) * clock.time_base_den;
    // Adding half the divisor to the magnitude and restoring the sign afterwards rounds both signs
    // alike: -23220 us at 1/15360 is -356.66 ticks and becomes -357.
    const __int128 ticks = (magnitude + divisor / 2) / divisor;
    return static_cast<std::int64_t>(shift < 0 ? -ticks : ticks);
}

}  // namespace qv::media

/*
 * Parses semantic versions and orders them by precedence. parse_semver peels the text from the
 * right, first the build part, then the pre-release, and what remains must be three numbers.
 * compare_semver relies on the parser having refused leading zeros and empty identifiers, so a
 * SemVer filled in by hand must keep to the same rules.
 */
#include "shell/updater/semver.h"

#include <algorithm>
#include <charconv>

namespace qv::shell {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Empty parts are kept, so "a..b" gives three parts and an empty text gives one empty part. The
// identifier and number checks then refuse them.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = s.find(separator, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A numeric part: digits without a leading zero, fitting 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    // from_chars reports a value past 64 bits as an error, so 18446744073709551616 is refused
    // rather than wrapped.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

int compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Numeric identifiers carry no leading zeros, so length orders them first.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        // With equal lengths, text order equals numeric order. Nothing is converted, so
        // pre-release numbers may be longer than 64 bits allow.
        return a.compare(b);
    }
    // A numeric identifier ranks below one with letters or hyphens.
    if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
    return a.compare(b);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    const std::string quoted = "`" + std::string(text) + "`";
    SemVer version;
    std::string_view rest = text;

    // The build part goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen starts
    // no pre-release.
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        for (std::string_view part : split(build, '.')) {
            if (!is_identifier(part)) return make_error(quoted + " has an invalid build part");
        }
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Only the first hyphen separates; "1.0.0-rc-1" has the single identifier "rc-1".
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (std::string_view part : split(rest.substr(dash + 1), '.')) {
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) {
                return make_error(quoted + " has an invalid pre-release part");
            }
            version.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    std::vector<std::string_view> core = split(rest, '.');
    if (core.size() != 3 || !parse_number(core[0], version.major) || !parse_number(core[1], version.minor) ||
        !parse_number(core[2], version.patch)) {
        return make_error(quoted + " is not a semantic version like 1.2.3");
    }
    return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A release ranks above any of its pre-releases.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // Both empty means two plain releases with the same numbers, which are equal.
        if (a.pre_release.empty() == b.pre_release.empty()) return 0;
        return a.pre_release.empty() ? 1 : -1;
    }
    const size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (size_t i = 0; i < common; ++i) {
        if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c < 0 ? -1 : 1;
    }
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    // When all shared identifiers match, the longer list ranks higher: "alpha" is below "alpha.1".
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace qv::shell

/*
 * Turns an asset URL into a file path, decides whether that path may be read, and works out which
 * bytes a Range header asks for. Paths are made canonical when they are stored and again when they
 * are checked, so a lookup only compares components. One mutex guards the two growing lists, while
 * the denied folder is set once in the constructor.
 */
#include "shell/asset_scope.h"

#include <glib.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace fs = std::filesystem;

namespace qv::shell {

fs::path canonical_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // When the system cannot resolve the path, only "." and ".." are removed by text; symlinks
    // then stay as they are.
    if (ec) return path.lexically_normal();
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) return absolute.lexically_normal();
    return resolved;
}

namespace {

// Compares whole components rather than characters, so "/v/deep2/x" is not inside "/v/deep". A
// folder counts as inside itself.
bool is_inside(const fs::path& path, const fs::path& folder) {
    // Without this the loop would not run for an empty folder and every path would count as
    // inside, so an empty denied folder would refuse everything.
    if (folder.empty()) return false;
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

AssetScope::AssetScope(fs::path denied_folder)
    : denied_(denied_folder.empty() ? fs::path() : canonical_path(denied_folder)) {}

void AssetScope::allow_file(const fs::path& path) {
    std::lock_guard lock(mutex_);
    files_.push_back(canonical_path(path));
}

void AssetScope::allow_folder(const fs::path& path) {
    std::lock_guard lock(mutex_);
    folders_.push_back(canonical_path(path));
}

// The path is resolved before allows_canonical takes the mutex, so this disk access does not hold
// up other callers.
bool AssetScope::allows(const fs::path& path) const { return allows_canonical(canonical_path(path)); }

bool AssetScope::allows_canonical(const fs::path& canonical) const {
    std::lock_guard lock(mutex_);
    // Tested first, so the denied folder wins even over a file or a parent folder that was added.
    if (is_inside(canonical, denied_)) return false;
    if (std::find(files_.begin(), files_.end(), canonical) != files_.end()) return true;
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const fs::path& folder) { return is_inside(canonical, folder); });
}

std::optional<fs::path> opened_file_path(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // readlink cuts a long target silently, so a full buffer is treated as a failure. Pipes and
    // sockets have targets such as "pipe:[123]", which fail the leading slash test.
    if (n <= 0 || static_cast<size_t>(n) >= target.size() || target.front() != '/') return std::nullopt;
    target.resize(static_cast<size_t>(n));
    return fs::path(target);
}

std::optional<fs::path> asset_url_file_path(std::string_view url_path) {
    std::string encoded(url_path);
    // The first slash belongs to the URL. "/%2Fhome" decodes to "/home" as it is, while "/home"
    // becomes "home" and gets its slash back below.
    if (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
    char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
    if (!decoded) return std::nullopt;  // a "%00" or a broken escape
    std::string path(decoded);
    g_free(decoded);
    if (path.empty() || path.front() != '/') path.insert(0, "/");
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return fs::path(path);
}

namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The number must fill the whole text: "12x" stops early and a value beyond 64 bits sets an
    // error.
    return ec == std::errc() && end == text.data() + text.size();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

RangeRequest parse_range_header(std::string_view header, std::uint64_t size, ByteRange& out) {
    header = trim(header);
    constexpr std::string_view unit = "bytes=";
    if (header.substr(0, unit.size()) != unit) return RangeRequest::none;
    header.remove_prefix(unit.size());

    bool any = false;
    std::uint64_t first = 0, last = 0;
    while (!header.empty()) {
        size_t comma = header.find(',');
        std::string_view spec = trim(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        size_t dash = spec.find('-');
        if (dash == std::string_view::npos) return RangeRequest::none;
        std::string_view start_text = trim(spec.substr(0, dash));
        std::string_view end_text = trim(spec.substr(dash + 1));
        std::uint64_t start = 0, end = 0;
        if (start_text.empty()) {  // the last N bytes
            std::uint64_t suffix = 0;
            if (!parse_number(end_text, suffix)) return RangeRequest::none;
            // Asking for zero bytes, or for the end of an empty file, is well formed but selects
            // nothing, so the range is skipped.
            if (suffix == 0 || size == 0) continue;
            start = suffix >= size ? 0 : size - suffix;
            end = size - 1;
        } else {
            if (!parse_number(start_text, start)) return RangeRequest::none;
            if (end_text.empty()) {
                // For size 0 this avoids wrapping below zero; the range is then dropped by the
                // start test.
                end = size ? size - 1 : 0;
            } else if (!parse_number(end_text, end) || end < start) {
                return RangeRequest::none;
            }
            // Only this range is dropped: "bytes=0-1,5000-" on 1000 bytes still gives 0 to 1. Past
            // this point size is above zero, so size - 1 cannot wrap.
            if (start >= size) continue;
            end = std::min(end, size - 1);
        }
        // Ranges may come in any order, and gaps are included: "0-1,10-20" gives 0 to 20.
        first = any ? std::min(first, start) : start;
        last = any ? std::max(last, end) : end;
        any = true;
    }
    if (!any) return RangeRequest::unsatisfiable;
    out = {first, last};
    return RangeRequest::satisfiable;
}

}  // namespace qv::shell

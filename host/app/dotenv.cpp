/*
 * Three steps build on each other: find_dotenv walks up the folders, read_dotenv loads the bytes
 * of the file it finds, and parse_dotenv turns them into name and value pairs. dotenv_value and
 * load_dotenv both start from read_dotenv, so a lookup and the real loading work from the same
 * list. Duplicate names stay in that list in file order, and the callers decide which one counts.
 */
#include "app/dotenv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/utf8_text.h"

namespace fs = std::filesystem;

namespace qv::app {

namespace {

bool is_name_char(char c, bool first) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && (c >= '0' && c <= '9')) ||
           (!first && c == '.');
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The value after "=", or nullopt when it is malformed.
std::optional<std::string> parse_value(std::string_view raw) {
    raw = trim(raw);
    if (raw.empty()) return std::string();
    const char quote = raw.front();
    if (quote == '\'' || quote == '"') {
        std::string value;
        size_t i = 1;
        for (; i < raw.size() && raw[i] != quote; ++i) {
            // Only double quotes know escapes. The ++i consumes the escaped character, so \" does
            // not end the loop; an unknown escape such as \q yields just the q. A backslash with
            // nothing after it is kept, and the value then fails for want of a closing quote.
            if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) {
                const char next = raw[++i];
                value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            } else {
                value += raw[i];
            }
        }
        if (i >= raw.size()) return std::nullopt;  // no closing quote
        std::string_view rest = trim(raw.substr(i + 1));
        // Only blanks or a comment may follow the closing quote: 'a' # note gives a, while 'a'b is
        // malformed.
        if (!rest.empty() && rest.front() != '#') return std::nullopt;
        return value;
    }
    // Unquoted: up to a " #" comment.
    size_t comment = raw.find(" #");
    // Without a comment, find returns npos and substr takes the whole text. A # with no space
    // before it belongs to the value: a#b # c gives a#b.
    return std::string(trim(raw.substr(0, comment)));
}

}  // namespace

DotenvEntries parse_dotenv(std::string_view text) {
    DotenvEntries out;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        size_t end = text.find('\n');
        // trim also drops a trailing \r, so files with Windows line ends parse alike.
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.substr(0, 7) == "export ") line = trim(line.substr(7));
        size_t eq = line.find('=');
        std::string_view name = eq == std::string_view::npos ? line : trim(line.substr(0, eq));
        bool valid_name = !name.empty() && is_name_char(name.front(), true);
        for (char c : name) valid_name = valid_name && is_name_char(c, false);
        std::optional<std::string> value;
        if (eq != std::string_view::npos && valid_name) value = parse_value(line.substr(eq + 1));
        // A line without "=", a bad name and a malformed value all arrive here with value unset.
        // Pairs read before that line are kept.
        if (!value) {
            out.stopped_at_bad_line = true;
            break;
        }
        out.variables.emplace_back(std::string(name), std::move(*value));
    }
    return out;
}

std::optional<fs::path> find_dotenv(const fs::path& start) {
    std::error_code ec;
    fs::path folder = fs::absolute(start, ec);
    if (ec) return std::nullopt;
    for (;;) {
        fs::path candidate = folder / ".env";
        fs::file_status status = fs::status(candidate, ec);
        // A missing file moves the search one folder up, but another error, such as denied access,
        // ends it.
        if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
        if (!ec && fs::is_regular_file(status)) return candidate;
        // The root folder is its own parent, which ends the walk there.
        if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
        folder = folder.parent_path();
    }
}

std::optional<DotenvEntries> read_dotenv(const fs::path& start) {
    std::optional<fs::path> file = find_dotenv(start);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_dotenv(text.str());
}

std::optional<std::string> dotenv_value(const fs::path& start, std::string_view name) {
    std::optional<DotenvEntries> entries = read_dotenv(start);
    if (!entries) return std::nullopt;
    for (const auto& [defined, value] : entries->variables) {
        if (defined == name) return value;
    }
    return std::nullopt;
}

void load_dotenv(const fs::path& start) {
    std::optional<DotenvEntries> entries = read_dotenv(start);
    if (!entries) return;
    for (const auto& [name, value] : entries->variables) {
        // A value that is not valid Unicode counts as unset, and is replaced.
        const char* existing = std::getenv(name.c_str());
        // A valid value set by an earlier turn of this loop is found here too, so FIRST=1 survives
        // a later FIRST=again.
        if (existing && is_valid_utf8(existing)) continue;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace qv::app

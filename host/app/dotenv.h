// The optional .env file: found in the working folder or the nearest
// parent that has one, loaded into the environment without overriding what
// is already set. Every failure is silent: start-up goes on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::app {

struct DotenvEntries {
    std::vector<std::pair<std::string, std::string>> variables;  // in file order
    bool stopped_at_bad_line = false;
};

// The usual .env form: NAME=value per line, blank lines and "#" comments,
// an optional "export ", single or double quotes (double quotes know \n,
// \t, \" and \\). Parsing stops at the first line it cannot read; a
// leading byte-order mark is skipped.
DotenvEntries parse_dotenv(std::string_view text);

// The first regular file named ".env" in the folder or one of its parents.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// The definitions of the file found from `start`, read up to its first bad
// line; nothing when there is no file or it cannot be read.
std::optional<DotenvEntries> read_dotenv(const std::filesystem::path& start);

// What that file gives `name`: its first definition, the one load_dotenv
// sets when the environment has none.
std::optional<std::string> dotenv_value(const std::filesystem::path& start, std::string_view name);

// Finds, reads and applies the file; the first definition of a name wins
// and the real environment wins over the file.
void load_dotenv(const std::filesystem::path& start);

}  // namespace qv::app

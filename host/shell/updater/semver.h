// Semantic versions (2.0.0) as the update feed and the program state them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qv::shell {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::string build;                     // ignored when comparing
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; the error says what is wrong.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: negative when a < b, 0 when equal, positive when a > b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace qv::shell

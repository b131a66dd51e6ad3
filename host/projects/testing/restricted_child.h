// Runs code in a child process under a restriction that a test cannot
// set up from outside: every rename failing with EACCES (the way a file
// held open by another program refuses to be replaced; works for root too,
// where taking away folder permissions would not), or a limit on the size
// of any file it writes (the way a full disk stops a write).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv::projects::testing {

// Each returns what `body` returned in the child.
std::string run_with_renames_refused(const std::function<std::string()>& body);
// Writes past `max_bytes` in any file fail with EFBIG.
std::string run_with_file_size_limit(std::uint64_t max_bytes, const std::function<std::string()>& body);

}  // namespace qv::projects::testing

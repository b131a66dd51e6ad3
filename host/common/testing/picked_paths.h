// Test support: every kind of thing a file dialog or a drop can hand the
// host as "the file the user picked", for tables over the readers of
// user-picked files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qv::testing {

struct PickedPath {
    std::string kind;
    std::filesystem::path path;
    bool readable;  // a regular file, directly or through a link
    bool missing;   // nothing at all there
};

// In `folder`: a regular file holding `content`, a FIFO nobody writes to, a
// socket's file, a folder, links to the regular file and to the FIFO, and a
// name with nothing there; and the system's /dev/zero, a character device
// that never ends.
std::vector<PickedPath> make_picked_paths(const std::filesystem::path& folder, const std::string& content);

// Runs `call` on a thread of its own and waits for it a generous while; a
// call still blocked then (on the FIFO `fifo` names) is released by opening
// that FIFO for writing, and the wait is reported as false.
bool returns_unblocked(const std::filesystem::path& fifo, const std::function<void()>& call);

// The FIFO make_picked_paths leaves in `folder`.
std::filesystem::path picked_fifo(const std::filesystem::path& folder);

}  // namespace qv::testing

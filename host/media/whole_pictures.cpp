#include "media/whole_pictures.h"

#include <mutex>
#include <unordered_set>

#include "media/png_facts.h"

namespace qv::media {

namespace {

// A version is some 60 bytes; past this many the set starts again rather
// than grow with every picture a long session ever exported.
constexpr std::size_t kMostVersions = 1 << 14;

std::mutex versions_lock;
std::unordered_set<std::string>& whole_versions() {
    static std::unordered_set<std::string> versions;
    return versions;
}

}  // namespace

std::optional<std::string> picture_data_fault(int fd, const std::string& version) {
    if (!version.empty()) {
        std::lock_guard<std::mutex> hold(versions_lock);
        if (whole_versions().contains(version)) return std::nullopt;
    }
    std::optional<std::string> fault = png_data_fault(fd);
    if (!fault && !version.empty()) {
        std::lock_guard<std::mutex> hold(versions_lock);
        if (whole_versions().size() >= kMostVersions) whole_versions().clear();
        whole_versions().insert(version);
    }
    return fault;
}

}  // namespace qv::media

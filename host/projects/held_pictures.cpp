/*
 * Keeps picture bytes in one process-wide map from token to shared buffer, with a running byte
 * total beside it, both guarded by a single mutex. A hold measures the cap, checks the total
 * against it and hands out a token; lookups share the buffer, so a release only drops the map's
 * reference. Slow work, such as reading the system's memory figure or freeing buffers, happens
 * outside the lock.
 */
#include "projects/held_pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "common/memory.h"

namespace qv::projects {

namespace {

// `bytes` is the sum of the sizes in `pictures`, so both change under the same lock. `next` only
// grows, so a released token is not handed out again.
struct Store {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const Bytes>> pictures;
    std::uint64_t bytes = 0;
    std::uint64_t next = 0;
};

Store& store() {
    static Store instance;
    return instance;
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < (1u << 20)) return std::to_string(bytes) + " bytes";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
    return text;
}

// Held pictures already lower the available figure, so they are added back, or each hold would
// shrink the cap: 7 GiB available with 1 GiB held gives 1 GiB.
std::uint64_t cap_with_held(std::uint64_t held) {
    std::uint64_t cap = kLargestExportBytes;
    if (std::optional<std::uint64_t> available = available_memory_bytes()) cap = std::min(cap, (*available + held) / 8);
    if (const char* limit = std::getenv("QV_HELD_PICTURE_BYTES"); limit && *limit) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(limit, &end, 10);
        // Only a value that is a number to its end counts; "12x" is ignored.
        if (end && *end == '\0') cap = std::min<std::uint64_t>(cap, value);
    }
    return cap;
}

// Many megabytes let go at once: the allocator would keep them for itself.
constexpr std::uint64_t kReturnAfterBytes = 16ull << 20;

}  // namespace

Result<std::string> hold_export_picture(Bytes data) {
    Store& s = store();
    std::uint64_t held;
    {
        std::lock_guard guard(s.lock);
        held = s.bytes;
    }
    // Read outside the lock: the system's figure takes a file read.
    const std::uint64_t cap = cap_with_held(held);
    // Other holds may have come in since the first look, so the total is checked afresh.
    std::lock_guard guard(s.lock);
    // The size is compared first so that the unsigned subtraction cannot wrap.
    if (data.size() > cap || s.bytes > cap - data.size()) {
        return make_error(std::string(kHoldRefused) + ": " + size_text(s.bytes + data.size()) + " > " + size_text(cap));
    }
    std::string token = "picture-" + std::to_string(++s.next);
    s.bytes += data.size();
    s.pictures.emplace(token, std::make_shared<const Bytes>(std::move(data)));
    return token;
}

Result<std::shared_ptr<const Bytes>> held_export_picture(const std::string& token) {
    Store& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.pictures.find(token);
    if (it == s.pictures.end()) return make_error("描画済みの画像がありません: " + token);
    return it->second;
}

void release_export_pictures(const std::vector<std::string>& tokens) {
    Store& s = store();
    std::vector<std::shared_ptr<const Bytes>> gone;
    {
        std::lock_guard guard(s.lock);
        for (const std::string& token : tokens) {
            auto it = s.pictures.find(token);
            // A token listed twice is missing the second time, so its size is subtracted once.
            if (it == s.pictures.end()) continue;
            s.bytes -= it->second->size();
            gone.push_back(std::move(it->second));
            s.pictures.erase(it);
        }
    }
    std::uint64_t freed = 0;
    for (const auto& picture : gone) freed += picture->size();
    // A writer still using a picture keeps it until it ends.
    gone.clear();
    if (freed >= kReturnAfterBytes) return_free_memory();
}

void release_all_export_pictures() {
    Store& s = store();
    std::unordered_map<std::string, std::shared_ptr<const Bytes>> gone;
    std::uint64_t freed;
    {
        std::lock_guard guard(s.lock);
        // Swapping empties the map at once; the buffers are freed after the lock is let go.
        gone.swap(s.pictures);
        freed = s.bytes;
        s.bytes = 0;
    }
    gone.clear();
    if (freed >= kReturnAfterBytes) return_free_memory();
}

std::uint64_t held_pictures_cap() { return cap_with_held(held_pictures_bytes()); }

std::uint64_t held_pictures_bytes() {
    Store& s = store();
    std::lock_guard guard(s.lock);
    return s.bytes;
}

}  // namespace qv::projects

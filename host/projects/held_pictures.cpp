#include "projects/held_pictures.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace qv::projects {

namespace {

struct Store {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const Bytes>> pictures;
    std::uint64_t next = 0;
};

Store& store() {
    static Store instance;
    return instance;
}

}  // namespace

std::string hold_export_picture(Bytes data) {
    Store& s = store();
    std::lock_guard guard(s.lock);
    std::string token = "picture-" + std::to_string(++s.next);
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
    std::lock_guard guard(s.lock);
    for (const std::string& token : tokens) s.pictures.erase(token);
}

}  // namespace qv::projects

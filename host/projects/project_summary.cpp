#include "projects/project_summary.h"

#include <initializer_list>

namespace qv::projects {

namespace {

const nlohmann::json* find_path(const nlohmann::json& root, std::initializer_list<const char*> keys) {
    const nlohmann::json* node = &root;
    for (const char* key : keys) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

std::string string_at(const nlohmann::json& root, std::initializer_list<const char*> keys,
                      const char* fallback) {
    const nlohmann::json* node = find_path(root, keys);
    return node != nullptr && node->is_string() ? node->get<std::string>() : fallback;
}

}  // namespace

ProjectSummary summarize_project_document(const nlohmann::json& document) {
    ProjectSummary summary;
    summary.title = string_at(document, {"meta", "title"}, "Untitled");
    summary.video_filename = string_at(document, {"metadata", "video_info", "filename"}, "");
    const nlohmann::json* chapters = find_path(document, {"chapters"});
    if (chapters != nullptr && chapters->is_array()) {
        summary.chapter_count = chapters->size();
        for (const nlohmann::json& chapter : *chapters) {
            const nlohmann::json* steps = find_path(chapter, {"steps"});
            if (steps != nullptr && steps->is_array()) summary.step_count += steps->size();
        }
    }
    return summary;
}

}  // namespace qv::projects

/*
 * Turns the results of the project commands into the JSON sent as replies. The JSON library finds
 * these to_json overloads by argument type, and ordered_json keeps the members in the order they
 * are assigned.
 */
#include "projects/project_commands.h"

namespace qv::projects {

void to_json(nlohmann::ordered_json& j, const ImageEntry& r) {
    j = nlohmann::ordered_json::object();
    j["image_id"] = r.image_id;
    j["is_candidate"] = r.is_candidate;
}

namespace {

nlohmann::ordered_json set_aside_reply(const SetAsideFile& file) {
    // Each inner pair starts with a string, so the library builds nested objects here and not
    // arrays.
    return {{"set_aside", {{"file", file.file}, {"kept_as", file.kept_as}, {"reason", file.reason}}}};
}

}  // namespace

// The reply has three shapes: an object with `set_aside` and perhaps `text`, a bare string, or
// null when there is neither. A caller must tell them apart by type.
void to_json(nlohmann::ordered_json& j, const StoredText& r) {
    if (r.set_aside) {
        j = set_aside_reply(*r.set_aside);
        if (r.text) j["text"] = *r.text;
    } else if (r.text) {
        j = *r.text;
    } else {
        j = nullptr;
    }
}

// A file set aside takes precedence, and a summary beside it is not sent.
void to_json(nlohmann::ordered_json& j, const AutosaveOffer& r) {
    if (r.set_aside) {
        j = set_aside_reply(*r.set_aside);
    } else if (r.summary) {
        j = nlohmann::ordered_json::object();
        // An unknown time is sent as null, so the member is present in every summary.
        j["saved_at"] = r.summary->saved_at ? nlohmann::ordered_json(*r.summary->saved_at) : nullptr;
        j["text_length"] = r.summary->text_length;
    } else {
        j = nullptr;
    }
}

void to_json(nlohmann::ordered_json& j, const SaveProjectResult& r) {
    j = nlohmann::ordered_json::object();
    j["skipped_images"] = r.skipped_images;
}

void to_json(nlohmann::ordered_json& j, const LoadProjectResult& r) {
    j = nlohmann::ordered_json::object();
    j["project_json"] = r.project_json;
    j["meta_json"] = r.meta_json;
    j["screenshot_dir"] = r.screenshot_dir;
    j["skipped_images"] = r.skipped_images;
}

void to_json(nlohmann::ordered_json& j, const ImportProjectResult& r) {
    j = nlohmann::ordered_json::object();
    j["project_id"] = r.project_id;
    j["title"] = r.title;
    j["video_filename"] = r.video_filename;
    j["chapter_count"] = r.chapter_count;
    j["step_count"] = r.step_count;
}

}  // namespace qv::projects

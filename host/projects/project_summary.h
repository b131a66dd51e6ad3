// The facts of a project document that the project list shows after an
// import. Only these paths are read; a path ends at any value that is not
// an object holding the next key.
//   meta.title                   -> title ("Untitled" unless a string)
//   metadata.video_info.filename -> video_filename ("" unless a string)
//   chapters                     -> chapter_count (0 unless an array)
//   chapters[*].steps            -> step_count (elements without a steps
//                                   array add nothing)
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::projects {

struct ProjectSummary {
    std::string title;
    std::string video_filename;
    std::uint64_t chapter_count = 0;
    std::uint64_t step_count = 0;
};

ProjectSummary summarize_project_document(const nlohmann::json& document);

}  // namespace qv::projects

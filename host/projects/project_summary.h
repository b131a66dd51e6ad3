// The facts of a project document that the project list shows after an
// import. Only these paths are read; a path ends at any value that is not
// an object holding the next key, and of two equal keys the later counts.
//   meta.title                   -> title ("Untitled" unless a string)
//   metadata.video_info.filename -> video_filename ("" unless a string)
//   chapters                     -> chapter_count (0 unless an array)
//   chapters[*].steps            -> step_count (elements without a steps
//                                   array add nothing)
//   metadata.processed_at        -> saved_at ("" unless a string)
//   chapters                     -> chapters_listed (whether it is an array)
// An autosave holds such a document as its member `project_data`.
//
// The document is outside input: it is read as a stream of JSON events and
// never built as a tree, so its memory is its text and a few counters,
// whatever its shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv::projects {

// A saved time is an ISO 8601 text of some thirty characters; a much longer
// `saved_at` is no time a list or dialog can show.
inline constexpr std::size_t kMaxSavedTimeBytes = 64;

struct ProjectSummary {
    std::string title;
    std::string video_filename;
    std::uint64_t chapter_count = 0;
    std::uint64_t step_count = 0;
    std::string saved_at;
    // Without a chapters array there is no manual to open: the page refuses
    // such a document.
    bool chapters_listed = false;
    // An autosave's `app_state.session_id`; empty for a project, or an
    // autosave that names none.
    std::string session_id;
    // An autosave's `app_state.screenshot_dir` when it is a string.
    std::optional<std::string> screenshot_dir;
};

// Any JSON value within the bounds of json_bounds_error is a document; the
// error is the JSON reader's text or the bounds' check.
Result<ProjectSummary> summarize_project_text(std::string_view text);

// The summary of an autosave's `project_data`; a text that is no JSON
// object fails (the page has nothing to offer back from it). The text is
// taken as the page's own parser takes it: an escaped lone surrogate, which
// JSON.stringify writes for half a character pair, is a character there,
// not an error. The error is the JSON reader's text or the bounds' check.
Result<ProjectSummary> summarize_autosave_text(std::string text);

// The page's lone surrogates in a JSON text as the JSON reader takes them:
// each escaped surrogate that is not half of an escaped pair becomes
// "\ufffd", which the page shows the same way.
void replace_lone_surrogate_escapes(std::string& text);

}  // namespace qv::projects

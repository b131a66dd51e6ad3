/*
 * Gathers the facts a project list shows from JSON parser events instead of a parsed tree. Both
 * entry points check the nesting bounds and then run one reader, whose stack holds just the open
 * containers on a wanted path, while containers elsewhere are counted by depth. A value outside a
 * skipped container goes through begin_value, which resets the facts an earlier equal key had set
 * and picks the role of the container being opened. Autosave text first has its lone surrogate
 * escapes rewritten, since the parser would refuse them.
 */
#include "projects/project_summary.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_file.h"

namespace qv::projects {

namespace {

using nlohmann::json;

// The containers on the paths above; every other container is skipped by
// depth alone, so a deeply nested document costs no memory per level.
enum class Role { autosave, app_state, root, meta, metadata, video_info, chapters, chapter, steps };

// One open container on a path. The frame of an array keeps an empty key, since only objects
// report keys.
struct Frame {
    Role role;
    std::string key;                 // the object's key whose value comes next
    std::uint64_t chapter_steps = 0;  // chapter: what its steps array added
};

// Listed in member order. A `project_data` value resets the summary to this, so it must equal what
// an empty document yields.
const ProjectSummary kNoFacts{"Untitled", "", 0, 0, "", false, "", std::nullopt};

// Every callback returns true except parse_error, so a parse that returns false has its text in
// `error`.
class SummaryReader : public nlohmann::json_sax<json> {
public:
    // `top`: the role of the text's top value when it is an object.
    explicit SummaryReader(Role top) : top_(top) {}

    ProjectSummary summary = kNoFacts;
    // An autosave's `app_state.session_id`, kept apart: a later
    // `project_data` starts its facts afresh, not the session's.
    std::string session_id;
    std::optional<std::string> screenshot_dir;
    bool top_is_object = false;
    std::string error;

    // The facts read from scalars are all strings, so any other scalar arrives as a null text and
    // sets its key's fact back to the default.
    bool null() override { return scalar(nullptr); }
    bool boolean(bool) override { return scalar(nullptr); }
    bool number_integer(number_integer_t) override { return scalar(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
    bool binary(binary_t&) override { return scalar(nullptr); }
    bool string(string_t& value) override { return scalar(&value); }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        // Inside a skipped container the top frame belongs to an outer object, or there is none
        // when the top value is an array, so no key may be stored.
        if (skipped_depth_ == 0) frames_.back().key = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }

private:
    // What the value about to start stands for: resets the facts it
    // replaces (a later equal key wins) and names the container it opens,
    // if that container is on a path.
    std::optional<Role> begin_value(bool is_object, bool is_array, const std::string* text) {
        // The stack is empty here only for the text's top value. A top array or scalar gets no
        // role and leaves the facts at their defaults.
        if (frames_.empty()) {
            top_is_object = is_object;
            return is_object ? std::optional<Role>(top_) : std::nullopt;
        }
        // The reference stays valid because open() pushes the new frame only after this call has
        // returned.
        Frame& parent = frames_.back();
        const std::string& key = parent.key;
        switch (parent.role) {
        case Role::autosave:
            if (key == "app_state") {
                session_id.clear();
                screenshot_dir.reset();
                return is_object ? std::optional<Role>(Role::app_state) : std::nullopt;
            }
            if (key != "project_data") return std::nullopt;
            summary = kNoFacts;
            return is_object ? std::optional<Role>(Role::root) : std::nullopt;
        case Role::root:
            if (key == "meta") {
                summary.title = "Untitled";
                if (is_object) return Role::meta;
            } else if (key == "metadata") {
                summary.video_filename.clear();
                summary.saved_at.clear();
                if (is_object) return Role::metadata;
            } else if (key == "chapters") {
                summary.chapter_count = 0;
                summary.step_count = 0;
                summary.chapters_listed = is_array;
                if (is_array) return Role::chapters;
            }
            return std::nullopt;
        case Role::app_state:
            if (key == "session_id") session_id = text ? *text : "";
            if (key == "screenshot_dir") screenshot_dir = text ? std::optional<std::string>(*text) : std::nullopt;
            return std::nullopt;
        case Role::meta:
            if (key == "title") summary.title = text ? *text : "Untitled";
            return std::nullopt;
        case Role::metadata:
            if (key == "processed_at") summary.saved_at = text ? *text : "";
            if (key != "video_info") return std::nullopt;
            summary.video_filename.clear();
            return is_object ? std::optional<Role>(Role::video_info) : std::nullopt;
        case Role::video_info:
            if (key == "filename") summary.video_filename = text ? *text : "";
            return std::nullopt;
        case Role::chapters:
            ++summary.chapter_count;
            return is_object ? std::optional<Role>(Role::chapter) : std::nullopt;
        case Role::chapter:
            if (key != "steps") return std::nullopt;
            // Takes back what an earlier `steps` of the same chapter added. With steps [1,2,3] and
            // then [1], the count goes 3, 0, 1; with [1] and then {}, it goes 1, 0 and stays
            // there.
            summary.step_count -= parent.chapter_steps;
            parent.chapter_steps = 0;
            return is_array ? std::optional<Role>(Role::steps) : std::nullopt;
        case Role::steps:
            ++summary.step_count;
            // Only a chapter opens a steps array, so the frame below the top one is that chapter.
            ++frames_[frames_.size() - 2].chapter_steps;
            return std::nullopt;
        }
        return std::nullopt;
    }

    bool scalar(const std::string* text) {
        if (skipped_depth_ == 0) (void)begin_value(false, false, text);
        return true;
    }
    bool open(bool is_array) {
        // Once a container is skipped, everything inside it is skipped too, and only the counter
        // moves.
        if (skipped_depth_ > 0) {
            ++skipped_depth_;
            return true;
        }
        std::optional<Role> role = begin_value(!is_array, is_array, nullptr);
        if (role) frames_.push_back(Frame{*role, {}, 0});
        else ++skipped_depth_;
        return true;
    }
    bool close() {
        // Mirrors open(): skipped containers are the innermost ones, so the counter must be back
        // at zero before a frame is popped.
        if (skipped_depth_ > 0) --skipped_depth_;
        else frames_.pop_back();
        return true;
    }

    Role top_;
    std::vector<Frame> frames_;
    std::uint64_t skipped_depth_ = 0;
};

// Reads four hex digits of either case, so "d83D" gives 0xD83D. On a short text or another
// character it returns false, and `value` may then hold a partial number.
bool hex4(std::string_view text, std::size_t at, unsigned& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

}  // namespace

// Each replacement is of the same length. Backslashes stand only in
// strings in any text that parses, so escapes are told apart by skipping
// each escaped character.
void replace_lone_surrogate_escapes(std::string& text) {
    const auto is_high = [](unsigned u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto is_low = [](unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; };
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
        unsigned unit = 0;
        if (at + 1 >= text.size() || text[at + 1] != 'u' || !hex4(text, at + 2, unit)) {
            at += 2;
            continue;
        }
        unsigned next = 0;
        // hex4 has shown that six characters exist from `at`, so compare starts at most at the end
        // of the text and cannot throw.
        if (is_high(unit) && text.compare(at + 6, 2, "\\u") == 0 && hex4(text, at + 8, next) && is_low(next)) {
            at += 12;
            continue;
        }
        if (is_high(unit) || is_low(unit)) text.replace(at, 6, "\\ufffd");
        at += 6;
    }
}

// Lone surrogate escapes are not rewritten here, so a text that holds one fails in the parser.
Result<ProjectSummary> summarize_project_text(std::string_view text) {
    // Refused before the parse, which would otherwise walk every level.
    if (auto out_of_bounds = json_bounds_error(text)) return make_error(*out_of_bounds);
    SummaryReader reader(Role::root);
    if (!json::sax_parse(text, &reader)) return make_error(reader.error);
    return std::move(reader.summary);
}

// Takes the text by value because the rewrite edits it in place.
Result<ProjectSummary> summarize_autosave_text(std::string text) {
    if (auto out_of_bounds = json_bounds_error(text)) return make_error(*out_of_bounds);
    replace_lone_surrogate_escapes(text);
    SummaryReader reader(Role::autosave);
    if (!json::sax_parse(text, &reader)) return make_error(reader.error);
    // A top array or scalar parses without error and would otherwise pass as an untitled project.
    if (!reader.top_is_object) return make_error("the text is no JSON object");
    // Moved in only after the parse, because a `project_data` that follows `app_state` resets the
    // whole summary.
    reader.summary.session_id = std::move(reader.session_id);
    reader.summary.screenshot_dir = std::move(reader.screenshot_dir);
    return std::move(reader.summary);
}

}  // namespace qv::projects

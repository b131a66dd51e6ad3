/*
 * Sorts the entries of an index text into kept and dropped, and lists archives again that no entry
 * names. read_index_text gives a document whose "projects" is a list, which list_every_archive
 * relies on and extends, and index_text writes the document back. An entry dropped as unreadable
 * no longer names its archive, so running the first two in this order brings that project back
 * from the archive's own summary.
 */
#include "projects/index_rebuild.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <vector>

#include "common/log.h"
#include "common/utf8_text.h"
#include "projects/archive_summary.h"
#include "projects/id_rules.h"
#include "common/regular_file.h"

namespace qv::projects {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kArchiveExtension = ".qvproj";
constexpr char kUntitled[] = "Untitled";

bool has_text(const ordered_json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_string();
}

// The parser stores 3 as unsigned and -1 as signed, so -1 fails the sign check; 2.0 is a float and
// fails both. The signed branch also takes non-negative counts set by code.
bool has_count(const ordered_json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0));
}

// is_valid_project_id passes the empty id, so it is refused here separately. The other texts are
// checked by type alone: an empty title is readable.
bool is_readable_entry(const ordered_json& entry) {
    if (!entry.is_object() || !has_text(entry, "id")) return false;
    const std::string& id = entry["id"].get_ref<const std::string&>();
    if (id.empty() || !is_valid_project_id(id)) return false;
    for (const char* key : {"title", "video_filename", "created_at", "updated_at"}) {
        if (!has_text(entry, key)) return false;
    }
    return has_count(entry, "chapter_count") && has_count(entry, "step_count");
}

ordered_json empty_index() { return ordered_json{{"projects", ordered_json::array()}}; }

// The archives of the open folder by project id, in name order. A link is
// no archive of the store; a type the listing does not tell is left to
// the open.
std::vector<std::string> archive_ids(int projects_fd) {
    std::vector<std::string> ids;
    // Opening "." gives the listing a read position of its own, apart from projects_fd. If
    // fdopendir fails, UniqueFd still closes the descriptor; once it succeeds, closedir does.
    UniqueFd listing(::openat(projects_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* folder = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (!folder) return ids;
    (void)listing.release();  // the listing owns it now
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        // At least one character must come before the extension: "a.qvproj" gives "a", while
        // ".qvproj" alone is skipped.
        if (name.size() <= kArchiveExtension.size() || !name.ends_with(kArchiveExtension)) continue;
        if (item->d_type != DT_REG && item->d_type != DT_UNKNOWN) continue;
        std::string id = name.substr(0, name.size() - kArchiveExtension.size());
        if (is_valid_project_id(id)) ids.push_back(std::move(id));
    }
    ::closedir(folder);
    // readdir promises no order; sorting makes the entries added in one pass come out in a fixed
    // one.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The time the page writes ("2025-01-31T09:05:07.123Z") of a file's last change.
std::string modified_time(const struct stat& info) {
    std::tm utc{};
    gmtime_r(&info.st_mtim.tv_sec, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char millis[24];
    // Milliseconds are cut, not rounded: 123999999 ns gives ".123Z".
    std::snprintf(millis, sizeof millis, ".%03ldZ", info.st_mtim.tv_nsec / 1000000);
    return std::string(text, length) + millis;
}

// Nothing for a name that holds no regular file after all.
std::optional<ordered_json> entry_for_archive(int projects_fd, const std::string& id) {
    OpenedFile file = open_regular_file_in(projects_fd, id + std::string(kArchiveExtension));
    if (!file.ok() && (file.missing || file.error == kNotRegularFile)) return std::nullopt;
    Result<ProjectSummary> summary = file.ok() ? read_archive_summary(file.fd.get()) : make_error(file.error);
    if (!summary) log_line("the project " + id + " is listed without its summary: " + summary.message());
    const ProjectSummary facts = summary ? *summary : ProjectSummary{};
    const bool has_time = !facts.saved_at.empty() && facts.saved_at.size() <= kMaxSavedTimeBytes;
    const std::string time = has_time ? facts.saved_at : modified_time(file.info);
    ordered_json entry = ordered_json::object();
    entry["id"] = id;
    entry["title"] = facts.title.empty() ? kUntitled : facts.title;
    entry["video_filename"] = facts.video_filename;
    entry["chapter_count"] = facts.chapter_count;
    entry["step_count"] = facts.step_count;
    entry["created_at"] = time;
    entry["updated_at"] = time;
    return entry;
}

}  // namespace

IndexRead read_index_text(std::string_view text) {
    ordered_json document;
    try {
        document = ordered_json::parse(text);
    } catch (const ordered_json::exception& e) {
        return {empty_index(), "it is not JSON: " + utf8_lossy(e.what())};
    }
    // `contains` must come before the subscript, which would add a null member to an object
    // without one.
    if (!document.is_object() || !document.contains("projects") || !document["projects"].is_array()) {
        return {empty_index(), "it is not an object with a list of projects"};
    }
    ordered_json& entries = document["projects"];
    const std::size_t stored = entries.size();
    ordered_json kept = ordered_json::array();
    for (ordered_json& entry : entries) {
        if (is_readable_entry(entry)) kept.push_back(std::move(entry));
    }
    if (kept.size() == stored) {
        // Entries moved from are left null, so the kept list must go back even when none was
        // dropped.
        entries = std::move(kept);
        return {std::move(document), std::nullopt};
    }
    // With three entries, one of them without a title, this reads "1 of its 3 entries are
    // unreadable".
    const std::string damage =
        std::to_string(stored - kept.size()) + " of its " + std::to_string(stored) + " entries are unreadable";
    entries = std::move(kept);
    return {std::move(document), damage};
}

bool list_every_archive(ordered_json& index, int projects_fd) {
    std::set<std::string> listed;
    for (const ordered_json& entry : index["projects"]) {
        if (entry.is_object() && has_text(entry, "id")) listed.insert(entry["id"].get<std::string>());
    }
    bool added = false;
    for (const std::string& id : archive_ids(projects_fd)) {
        if (listed.contains(id)) continue;
        std::optional<ordered_json> entry = entry_for_archive(projects_fd, id);
        if (!entry) continue;
        index["projects"].push_back(std::move(*entry));
        // Set only when an entry was really added, since save_project_index stores the page's own
        // bytes when this stays false.
        added = true;
    }
    return added;
}

// The replace handler turns broken UTF-8 into U+FFFD, where the default would throw.
std::string index_text(const ordered_json& index) {
    return index.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace qv::projects

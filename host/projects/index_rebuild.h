// The project index as the project list needs it. The index is only a list
// of what the projects folder holds: an index that cannot be read is no
// reason to refuse a save or to hide a project, since every archive carries
// its own summary to list it by again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::projects {

struct IndexRead {
    // What of the text can be kept: the document with only its readable
    // entries, or an empty index when it has no list of entries at all.
    nlohmann::ordered_json document;
    // Why the text is no index the list can read whole; nothing when it is.
    std::optional<std::string> damage;
};

// An index is a JSON object whose "projects" is a list of entries, each an
// object with the id of a project and the facts the list shows, each of its
// type. Other members, of the index or of an entry, are carried along.
IndexRead read_index_text(std::string_view text);

// Adds, at the end of the index's list, an entry for each archive in the
// projects folder that no entry names, from that archive's own summary (an
// archive that cannot be read is listed as "Untitled" all the same, so the
// user can still export or delete it). True when it added any.
bool list_every_archive(nlohmann::ordered_json& index, int projects_fd);

// The compact text of an index.
std::string index_text(const nlohmann::ordered_json& index);

}  // namespace qv::projects

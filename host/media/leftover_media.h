// The media a finished or killed run left in the media root. The root
// outlives restarts of the machine, so nothing else would ever empty it:
// every analysis leaves a session folder of pictures, and a killed request
// its scratch folder.
#pragma once

#include <chrono>
#include <set>
#include <string>

namespace qv::media {

struct LeftoverAges {
    // A scratch folder lives for one request, minutes at most.
    std::chrono::seconds scratch{std::chrono::hours(1)};
    // A session folder not changed for this long belongs to no window of
    // another run of the app (which keeps adding pictures while it edits).
    std::chrono::seconds session{std::chrono::hours(24)};
};

// Removes the scratch folders and the session folders older than `ages`,
// except the sessions in `kept` (those the autosave names, whose pictures a
// restore shows). Only real folders are removed, each reached from the
// root's descriptor without following a link; a link, a file or anything
// else in the root stays. Called at start, before any command runs.
void remove_leftover_media(const std::set<std::string>& kept, const LeftoverAges& ages = {});

}  // namespace qv::media

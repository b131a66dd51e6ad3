// The pictures of an autosave written by an earlier build: one that kept
// the sessions of every data folder in one folder of the per-user root
// ("<root>/Quorvalent/<session id>"), or one that kept its media in the
// system's temporary folder ("<temporary folder>/quorvalent-<uid>/
// Quorvalent/<session id>"). After an upgrade the restore looks in this
// run's media root only, so a session still there is brought over once,
// at start, before any command runs.
#pragma once

#include <set>
#include <string>

namespace qv::media {

// Brings in each session of `sessions` that the media root does not hold.
// From the shared folder of the per-user root it is moved whole. From the
// temporary folder it is copied: its regular files and those of its
// screenshots folder, each whole or not at all; anything else is skipped.
// That root must be a real folder of this user's alone (mode 0700), as it
// was when that build made it; it is read, never changed. A failure is
// logged and the start goes on.
void bring_over_earlier_sessions(const std::set<std::string>& sessions);

// The scratch folder a session is gathered in before it takes its name.
inline constexpr char kEarlierSessionPrefix[] = "earlier_session_";

}  // namespace qv::media

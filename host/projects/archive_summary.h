// The facts of a project archive that its list entry shows, read from the
// archive's own project document (project_summary.h).
#pragma once

#include "common/result.h"
#include "projects/project_summary.h"

namespace qv::projects {

// Reads "project.json" of the archive open at `fd` (from its start); the
// error is the user's message of an import that meets such an archive.
Result<ProjectSummary> read_archive_summary(int fd);

}  // namespace qv::projects

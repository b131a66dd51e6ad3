// The most elements each list argument of the page commands may hold. Each
// element costs a body work of its own (an FFmpeg run, a file read, a
// picture packed), so a list past what the app itself ever sends is refused
// before the body runs at all.
#pragma once

#include <cstddef>

#include "media/screenshot_plan.h"
#include "projects/held_pictures.h"
#include "projects/zip_reader.h"

namespace qv::app {

// The stable-frame search gets one time per step, and a manual holds at most
// kLargestManualSteps (the analysis refuses an answer with more).
inline constexpr std::size_t kMostStepTimes = projects::kLargestManualSteps;

// The screenshots of one analysis: each step's own and the candidates around
// it, at most as many as a screenshot plan may ask for. The extraction's
// times and ids, and the ids whose headers an export reads.
inline constexpr std::size_t kMostSessionScreenshots =
    projects::kLargestManualSteps * (1 + media::kMostPlannedCandidates);

// The pictures of one save, of one exported document and the drawings held
// for it: no project archive or document package holds more entries than a
// ZIP directory the archive reader accepts.
inline constexpr std::size_t kMostPictures = projects::kMaxZipEntries;

// A byte buffer (a document of stand-ins, one drawn picture, a raw file) is
// held whole, and copied once more on its way to the file. The page's
// largest is a document with its fonts, or a drawing of an 8K picture
// (about 133 MB as a plain PNG); a buffer past 1 GiB is none of them.
inline constexpr std::size_t kMostBufferBytes = std::size_t{1} << 30;

}  // namespace qv::app

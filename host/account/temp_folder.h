// Test support: a fresh folder under the system's temporary folder,
// removed with everything in it when the object goes.
#pragma once

#include "common/testing/scratch_folder.h"

namespace qv::account::testing {

using TempFolder = qv::testing::ScratchFolder;

}  // namespace qv::account::testing

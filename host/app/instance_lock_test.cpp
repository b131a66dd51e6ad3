#include "app/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/testing/scratch_folder.h"

namespace qv::app {
namespace {

// Each hold stands for a run of the app: only the first one to use the
// folder tidies it, and a later run tidies again once the others are gone.
TEST(InstanceLock, OnlyARunAloneInTheDataFolderTidiesIt) {
    testing::ScratchFolder scratch("qv-instance");
    const std::filesystem::path data = scratch.path() / "data";

    // A run that ended: its hold went with its process.
    pid_t child = ::fork();
    if (child == 0) {
        bool tidied = false;
        hold_data_folder(data, [&] { tidied = true; });
        ::_exit(tidied ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0) << "the first run is alone";

    int tidied = 0;
    hold_data_folder(data, [&] { ++tidied; });
    EXPECT_EQ(tidied, 1) << "the earlier run is gone";
    hold_data_folder(data, [&] { ++tidied; });
    EXPECT_EQ(tidied, 1) << "a second run while the first one lives";
}

}  // namespace
}  // namespace qv::app

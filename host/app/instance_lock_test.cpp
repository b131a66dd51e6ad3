#include "app/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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
    EXPECT_EQ(hold_data_folder(data, [&] { ++tidied; }), FolderUse::alone);
    EXPECT_EQ(tidied, 1) << "the earlier run is gone";
    EXPECT_EQ(hold_data_folder(data, [&] { ++tidied; }), FolderUse::with_others);
    EXPECT_EQ(tidied, 1) << "a second run while the first one lives";
}

// Whatever stands at the lock's place, or holds it, the start goes on at
// once; only a plain file that no one holds alone says who else runs.
TEST(InstanceLock, NothingAtTheLocksPlaceHoldsUpAStart) {
    struct Case {
        const char* name;
        std::function<int(const std::filesystem::path& lock)> plant;  // a descriptor to keep open, or -1
        FolderUse use;
    };
    const auto holding = [](int operation) {
        return [operation](const std::filesystem::path& lock) {
            int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_EQ(::flock(fd, operation), 0);
            return fd;
        };
    };
    const Case cases[] = {
        {"free", [](const std::filesystem::path&) { return -1; }, FolderUse::alone},
        {"held by another run", holding(LOCK_SH), FolderUse::with_others},
        {"held alone by another program", holding(LOCK_EX), FolderUse::unknown},
        {"a link to a file elsewhere",
         [](const std::filesystem::path& lock) {
             std::filesystem::create_symlink(lock.parent_path().parent_path() / "elsewhere", lock);
             return -1;
         },
         FolderUse::unknown},
        {"a FIFO",
         [](const std::filesystem::path& lock) {
             EXPECT_EQ(::mkfifo(lock.c_str(), 0600), 0);
             return -1;
         },
         FolderUse::unknown},
        {"a folder",
         [](const std::filesystem::path& lock) {
             std::filesystem::create_directory(lock);
             return -1;
         },
         FolderUse::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchFolder scratch("qv-instance");
        const std::filesystem::path data = scratch.path() / "data";
        std::filesystem::create_directories(data);
        const int planted = c.plant(data / "instance.lock");
        // A start that waited would never end: the alarm ends the test.
        ::alarm(10);
        bool tidied = false;
        EXPECT_EQ(hold_data_folder(data, [&] { tidied = true; }), c.use);
        ::alarm(0);
        EXPECT_EQ(tidied, c.use == FolderUse::alone);
        EXPECT_FALSE(std::filesystem::exists(scratch.path() / "elsewhere")) << "a link is never followed";
        if (planted >= 0) ::close(planted);
    }
}

}  // namespace
}  // namespace qv::app

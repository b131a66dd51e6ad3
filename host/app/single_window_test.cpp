#include "app/single_window.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "common/testing/scratch_folder.h"

namespace qv::app {
namespace {

// Runs of one folder must meet on the bus however the folder is named;
// runs of separate folders (each test of the suite has its own) never.
TEST(SingleWindow, OneApplicationIdPerDataFolder) {
    testing::ScratchFolder scratch("qv-window");
    const std::filesystem::path data = scratch / "data";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(scratch / "other");
    std::filesystem::create_symlink(data, scratch / "linked");
    const std::string id = application_id_for("com.quorvalent.app", data);
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    struct Case {
        std::filesystem::path folder;
        bool same;
    };
    const Case cases[] = {
        {data, true},
        {scratch / "linked", true},
        {scratch / "other" / ".." / "data", true},
        {scratch / "other", false},
        {scratch / "not-made-yet", false},
    };
    for (const Case& c : cases) {
        const std::string other = application_id_for("com.quorvalent.app", c.folder);
        EXPECT_TRUE(g_application_id_is_valid(other.c_str())) << other;
        EXPECT_EQ(other == id, c.same) << c.folder;
    }
}

}  // namespace
}  // namespace qv::app

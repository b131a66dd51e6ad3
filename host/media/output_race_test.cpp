// FFmpeg writes its outputs by name and follows a link it finds there, so
// the commands make each output in their private scratch folder first and
// take back only the regular file FFmpeg wrote into it. A link, FIFO or
// folder left under an output's name, or a link planted there by another
// process while the command runs, fails the command or is never reached:
// no outside file is written, and nothing but a regular file moves into
// the session.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "common/testing/scratch_folder.h"
#include "media/media_commands.h"
#include "media/output_file.h"
#include "media/session_folder.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace qv::media {
namespace {

using qv::testing::read_file;
using qv::testing::write_file;

struct Outcome {
    bool ok;
    std::string message;
};

template <typename T>
Outcome outcome_of(const Result<T>& result) {
    return {result.ok(), result.ok() ? std::string() : result.message()};
}

class OutputRaceTest : public testing::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        video_ = temp() / "rec.mp4";
        write_file(video_, "recording");
        picture_ = temp() / "picture.png";
        run_real("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=4x4", "-frames:v", "1",
                            picture_.string()});
        sound_ = temp() / "sound.mp3";
        write_file(sound_, std::string(4096, 's'));
        outside_ = temp() / "outside.bin";
        write_file(outside_, "outside");
    }

    // Every command that takes an FFmpeg output into a session, with the
    // file its stand-in copies to the output.
    struct Command {
        const char* name;
        fs::path made;
        std::function<Outcome(const AppHandle&)> run;
    };
    std::vector<Command> commands() const {
        return {
            {"extract_audio", sound_,
             [&](const AppHandle& app) { return outcome_of(extract_audio(app, video_.string(), "s", 0, 1)); }},
            {"create_light_video", picture_,
             [&](const AppHandle& app) { return outcome_of(create_light_video(app, video_.string(), "s", 0, 1)); }},
            {"extract_screenshots", picture_,
             [&](const AppHandle& app) {
                 return outcome_of(extract_screenshots(app, video_.string(), "s", {1.0}, {"img"}));
             }},
            {"copy_image_to_session", picture_,
             [&](const AppHandle& app) { return outcome_of(copy_image_to_session(app, picture_.string(), "s")); }},
        };
    }

    // The entries of the session that are not regular files or folders.
    std::vector<std::string> odd_session_entries() const {
        std::vector<std::string> odd;
        const fs::path session = media_root() / "s";
        if (!fs::exists(session)) return odd;
        for (const auto& entry : fs::recursive_directory_iterator(session)) {
            const auto status = entry.symlink_status();
            if (!fs::is_regular_file(status) && !fs::is_directory(status)) odd.push_back(entry.path().string());
        }
        return odd;
    }

    fs::path video_, picture_, sound_, outside_;
};

TEST_F(OutputRaceTest, AnOutputThatIsNoRegularFileFailsTheCommandAndIsRemoved) {
    const std::map<std::string, std::string> leaves = {
        {"a link", "ln -s '" + outside_.string() + "' \"$last\""},
        {"a FIFO", "mkfifo \"$last\""},
        {"a folder", "mkdir \"$last\""},
    };
    for (const auto& [what, leave] : leaves) {
        const AppHandle app = fake_ffmpeg("for last; do :; done; rm -f \"$last\"; " + leave);
        for (const Command& command : commands()) {
            SCOPED_TRACE(what + " from " + command.name);
            const Outcome outcome = command.run(app);
            EXPECT_FALSE(outcome.ok);
            EXPECT_NE(outcome.message.find(kOutputNotRegular), std::string::npos) << outcome.message;
            EXPECT_EQ(odd_session_entries(), std::vector<std::string>());
            EXPECT_EQ(read_file(outside_), "outside");
        }
    }
    // Every scratch folder went with its command, whatever was left in it.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(media_root())) {
        if (entry.path().filename() != "s") left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>());
}

// Plants a link to the outside file under every output name of every
// scratch folder of the media root it sees, as fast as it can, until
// stopped.
class Planter {
public:
    Planter(fs::path root, fs::path target) : root_(std::move(root)), target_(std::move(target)), thread_([this] { run(); }) {}
    ~Planter() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        static const std::map<std::string, std::vector<std::string>> outputs = {
            {"extraction_", {"audio.mp3", "light_video.mp4"}},
            {"screenshot_frames_", {"shot0.png"}},
            {"image_import_", {"output.png"}},
        };
        for (std::uint64_t sweeps = 0; !stop_ && sweeps < 50'000'000; ++sweeps) {
            DIR* dir = ::opendir(root_.c_str());
            if (!dir) continue;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                for (const auto& [prefix, files] : outputs) {
                    if (!name.starts_with(prefix)) continue;
                    for (const std::string& file : files) (void)::symlink(target_.c_str(), (root_ / name / file).c_str());
                }
            }
            ::closedir(dir);
        }
    }
    fs::path root_, target_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(OutputRaceTest, ALinkPlantedUnderAnOutputsNameIsNeverWrittenThrough) {
    for (const Command& command : commands()) {
        SCOPED_TRACE(command.name);
        // Writes as FFmpeg does: by name, following a link it finds there.
        const AppHandle app = fake_ffmpeg("for last; do :; done; cat '" + command.made.string() + "' > \"$last\"");
        std::size_t succeeded = 0;
        {
            Planter planter(media_root(), outside_);
            for (int round = 0; round < 20; ++round) succeeded += command.run(app).ok ? 1 : 0;
        }
        EXPECT_EQ(read_file(outside_), "outside") << succeeded << " of 20 succeeded";
        EXPECT_EQ(odd_session_entries(), std::vector<std::string>());
    }
}

}  // namespace
}  // namespace qv::media

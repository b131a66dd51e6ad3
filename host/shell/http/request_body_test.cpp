/*
 * Tests opening a body file and reading a body of mixed parts, using a real five-byte file in a
 * scratch folder. Folders sets up that file for each test. The opener is passed in as a function,
 * so refusals can be made up without bringing about the real conditions.
 */
#include "shell/http/request_body.h"

#include <gtest/gtest.h>

#include "common/testing/scratch_folder.h"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;

// A media folder with one video. Which paths reach it is the media
// subsystem's rule; here any path opens as it is.
struct Folders {
    qv::testing::ScratchFolder scratch;
    // Built from `scratch`, so it must be declared after it.
    fs::path root = scratch / "media";

    Folders() {
        fs::create_directories(root / "session_1");
        // The sizes and texts expected below rest on these five bytes.
        qv::testing::write_file(root / "session_1" / "light_video.mp4", "video");
    }
};

OpenedFile open_as_is(const std::string& path) { return open_regular_file(path); }

TEST(OpenBodyFile, TheOpenersRefusalsAreTheRequestsMessages) {
    Folders f;
    const std::string video = (f.root / "session_1" / "light_video.mp4").string();
    struct Case {
        const char* name;
        const char* refusal;  // what the opener answers; empty: it opens the video
        std::string error;    // empty: accepted
    };
    const Case cases[] = {
        {"a file of the media folder", "", ""},
        {"outside", kOutsideFolder, "invalid request: the body file is not in the app's media folder: " + video},
        {"a link, FIFO or folder", kNotRegularFile, "invalid request: the body file is not a regular file: " + video},
        {"refused by the system", "Permission denied",
         "invalid request: cannot open the body file " + video + ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto open = [&](const std::string& path) {
            // An empty refusal opens the real file; otherwise only `error` is set, so the message
            // has to come from that text.
            if (*c.refusal == '\0') return open_regular_file(path);
            OpenedFile refused;
            refused.error = c.refusal;
            return refused;
        };
        auto file = open_body_file(open, video);
        if (c.error.empty()) {
            ASSERT_TRUE(file) << file.message();
            EXPECT_EQ((*file)->size(), 5u);
        } else {
            ASSERT_FALSE(file);
            EXPECT_EQ(file.message(), c.error);
        }
    }
}

TEST(RequestBody, ReadsItsPartsInTurnFromAnyOffset) {
    Folders f;
    auto file = open_body_file(open_as_is, (f.root / "session_1" / "light_video.mp4").string());
    ASSERT_TRUE(file);
    std::vector<RequestBody::Part> parts;
    parts.emplace_back(Bytes{'<', '<'});
    parts.emplace_back(*file);
    // An empty part in the middle must be skipped and not taken for the end of the body.
    parts.emplace_back(Bytes{});
    parts.emplace_back(Bytes{'>'});
    const RequestBody body(std::move(parts));
    // 2 + 5 + 0 + 1 bytes.
    EXPECT_EQ(body.size(), 8u);
    const std::string whole = "<<video>";
    // Every start and every piece size, as curl may ask after a rewind.
    for (size_t start = 0; start <= whole.size(); ++start) {
        // Pieces stop at 4 because `buffer` holds no more. A start of 8 is the end of the body and
        // must give nothing.
        for (size_t piece = 1; piece <= 4; ++piece) {
            std::string got;
            std::uint64_t offset = start;
            for (;;) {
                std::uint8_t buffer[4];
                auto n = body.read_at(offset, buffer, piece);
                ASSERT_TRUE(n) << n.message();
                if (*n == 0) break;
                got.append(reinterpret_cast<const char*>(buffer), *n);
                // Moves on by what came back, not by `piece`, since a read that touches the file
                // may be short.
                offset += *n;
            }
            EXPECT_EQ(got, whole.substr(start)) << "from " << start << " by " << piece;
        }
    }
}

TEST(RequestBody, AFileThatShrankIsAnError) {
    Folders f;
    const fs::path video = f.root / "session_1" / "light_video.mp4";
    auto file = open_body_file(open_as_is, video.string());
    ASSERT_TRUE(file);
    std::vector<RequestBody::Part> parts;
    parts.emplace_back(*file);
    const RequestBody body(std::move(parts));
    // The open file still counts as 5 bytes. The first read gets the 2 that are left, and the next
    // one, at offset 2, gets none and fails.
    fs::resize_file(video, 2);
    auto all = body.to_bytes();
    ASSERT_FALSE(all);
    EXPECT_EQ(all.message(), "the body file got shorter while it was sent");
}

}  // namespace
}  // namespace qv::shell

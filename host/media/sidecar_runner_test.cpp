/*
 * Checks how side programs are run, how their failures are worded and where they are looked up,
 * using small scripts in place of FFmpeg and FFprobe. The runner cases share a fixture that writes
 * such scripts into a temporary folder and changes PATH for the length of a test, so a fallback
 * can be found by name. They read the exit code, both captured streams and, where a fallback is
 * expected, the log line on the test's own standard error. The message cases need no process: they
 * pass finished outputs straight to failure_message. The last cases cover the file name and folder
 * of the installed copy.
 */
#include "media/sidecar_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/files.h"
#include "media/sidecar_lookup.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::media::failure_message;
using qv::media::run_sidecar;
using qv::media::SidecarOutput;

// Puts a folder of fake programs in front of PATH for one test.
class SidecarRunnerTest : public qv::media::testing::MediaTest {
protected:
    // The base set-up comes first because the folder of fake programs lies under temp(); TearDown
    // undoes the two in reverse order.
    void SetUp() override {
        MediaTest::SetUp();
        const char* path = std::getenv("PATH");
        // Copied at once, because the pointer from getenv may not outlive the setenv below. An
        // unset PATH is remembered as empty.
        saved_path_ = path ? path : "";
        fake_bin_ = temp() / "fake-bin";
        fs::create_directories(fake_bin_);
        ::setenv("PATH", (fake_bin_.string() + ":" + saved_path_).c_str(), 1);
        // The fallback that most cases expect to see run.
        write_script(fake_bin_ / "qv-fallback", "echo \"fallback ran: $*\"; exit 3");
    }
    // The environment belongs to the whole process, so a PATH left changed would reach the tests
    // that run after this one.
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        MediaTest::TearDown();
    }
    // The file name is the same on each call, so a test that needs two programs at once must name
    // the other itself.
    fs::path sidecar(const std::string& body) {
        fs::path program = temp() / "sidecar";
        write_script(program, body);
        return program;
    }
    fs::path fake_bin_;
    std::string saved_path_;
};

TEST_F(SidecarRunnerTest, PassesArgumentsUnchangedAndCapturesBothStreams) {
    // Each argument is printed in its own brackets, so a split, expanded or dropped one would
    // show; the empty last argument must still appear as []. Exit code 4 also shows that a failing
    // program is still a run that took place.
    fs::path program = sidecar("for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo oops >&2; exit 4");
    auto run = run_sidecar("FFmpeg", program, "qv-fallback", {"a b", "'q'", "$HOME", "x;y", ""});
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->exit_code, 4);
    EXPECT_EQ(run->stdout_bytes, "[a b]['q'][$HOME][x;y][]");
    EXPECT_EQ(run->stderr_bytes, "oops\n");
}

// A mebibyte is far more than a Linux pipe holds by default (64 KiB), so the script cannot finish
// unless both pipes are emptied while it runs.
TEST_F(SidecarRunnerTest, DrainsAMegabyteOnEachPipe) {
    // Standard error first: a reader that waits for standard output to end
    // before it reads standard error would hang here.
    fs::path program = sidecar("head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero");
    auto run = run_sidecar("FFmpeg", program, "qv-fallback", {});
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->stdout_bytes.size(), 1048576u);
    EXPECT_EQ(run->stderr_bytes.size(), 1048576u);
}

TEST_F(SidecarRunnerTest, FallbackRunsOnlyWhereTheProgramCannotBeLoaded) {
    const struct {
        const char* name;
        std::string body;  // "" for a file that is no executable at all
        bool falls_back;
        // Read only when falls_back is true, so the other cases leave it null.
        const char* log_fragment;
    } cases[] = {
        {"not an executable format", "", true, "FFmpeg sidecar起動エラー。PATH 上の qv-fallback をフォールバック実行します。"},
        {"missing program interpreter", "#!/qv-no-such-loader\n", true, "sidecar起動エラー"},
        {"loader cannot find a library",
         "echo 'ffmpeg: error while loading shared libraries: libavdevice.so.59: cannot open shared object file' >&2; "
         "exit 127",
         true, "FFmpeg sidecar起動失敗。PATH 上の qv-fallback をフォールバック実行します。"},
        {"exit 127 with nothing written", "exit 127", true, "exit=127"},
        {"exit 127 with output of its own", "echo hello; exit 127", false, nullptr},
        {"exit 127 with a vertical tab", "printf '\\v' >&2; exit 127", false, nullptr},
        {"an ordinary failure", "exit 1", false, nullptr},
    };
    for (const auto& c : cases) {
        fs::path program = temp() / "sidecar";
        if (c.body.empty()) {
            // The temporary stream closes at the end of the statement. Linux refuses to execute a
            // file that is still open for writing, so that must happen before the run.
            std::ofstream(program) << "\x01\x02 this is no program";
            ::chmod(program.c_str(), 0755);
        } else if (c.body.rfind("#!", 0) == 0) {
            // This body brings its own interpreter line, so it is written as it stands.
            std::ofstream(program) << c.body;
            ::chmod(program.c_str(), 0755);
        } else {
            write_script(program, c.body);
        }
        ::testing::internal::CaptureStderr();
        auto run = run_sidecar("FFmpeg", program, "qv-fallback", {"-x"});
        // Taken before the first ASSERT, which may leave the test and would otherwise leave the
        // capture switched on.
        std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(run) << c.name << ": " << run.message();
        // Compares both ways: the fallback's text must be there when a fallback is due and absent
        // when it is not. The -x in it shows that the fallback receives the same arguments.
        EXPECT_EQ(run->stdout_bytes == "fallback ran: -x\n", c.falls_back) << c.name;
        if (c.falls_back) {
            // 3 is the exit code of the script from SetUp, so the result is the fallback's and not
            // the sidecar's 127.
            EXPECT_EQ(run->exit_code, 3) << c.name;
            EXPECT_EQ(log.rfind("[Quorvalent] ", 0), 0u) << c.name;
            EXPECT_NE(log.find(c.log_fragment), std::string::npos) << c.name << ": " << log;
            EXPECT_NE(log.find("sidecar=" + program.string()), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(log, "") << c.name;
        }
    }
}

// Silence with exit code 127 counts as a loader failure, but when the fallback ends that way too
// the run is still a success carrying 127, not an error.
TEST_F(SidecarRunnerTest, FallbackThatFailsToLoadAgainIsTheAnswer) {
    write_script(fake_bin_ / "qv-fallback", "exit 127");
    fs::path program = sidecar("exit 127");
    ::testing::internal::CaptureStderr();
    auto run = run_sidecar("FFmpeg", program, "qv-fallback", {});
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(run) << run.message();
    EXPECT_EQ(run->exit_code, 127);
}

TEST_F(SidecarRunnerTest, StartErrors) {
    // Executing a folder gives EACCES. This and the missing file below are reported at once,
    // although qv-fallback is there to be run.
    fs::path folder = temp() / "folder-named-like-the-program";
    fs::create_directories(folder);
    auto run = run_sidecar("FFmpeg", folder, "qv-fallback", {});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.message(), "FFmpeg の実行に失敗しました: " + qv::os_error_text(EACCES) + " (path: " + folder.string() + ")");

    // The system reports ENOENT for a missing interpreter as well, yet that case falls back in the
    // table above; only a program that is itself absent ends here.
    fs::path missing = temp() / "no-such-program";
    run = run_sidecar("FFprobe", missing, "qv-fallback", {});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.message(), "FFprobe の実行に失敗しました: " + qv::os_error_text(ENOENT) + " (path: " + missing.string() + ")");

    fs::path garbage = temp() / "garbage";
    std::ofstream(garbage) << "\x01\x02";
    ::chmod(garbage.c_str(), 0755);
    ::testing::internal::CaptureStderr();
    run = run_sidecar("FFmpeg", garbage, "qv-no-such-fallback", {});
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(run);
    // Neither program could be started, so the message carries an error for each.
    EXPECT_EQ(run.message(), "FFmpeg の実行に失敗しました: sidecar=" + garbage.string() + " sidecar_error=" +
                                 qv::os_error_text(ENOEXEC) + " fallback=qv-no-such-fallback fallback_error=" +
                                 qv::os_error_text(ENOENT));

    fs::path loader = sidecar("exit 127");
    ::testing::internal::CaptureStderr();
    run = run_sidecar("FFmpeg", loader, "qv-no-such-fallback", {});
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(run);
    // Here the sidecar did start and then exited with 127, so the only system error to report is
    // the fallback's.
    EXPECT_EQ(run.message(), "FFmpeg の実行に失敗しました: sidecar=" + loader.string() +
                                 " fallback=qv-no-such-fallback error=" + qv::os_error_text(ENOENT));
}

TEST_F(SidecarRunnerTest, AHangingProgramIsStoppedAtTheTimeLimit) {
    // With exec, sleep takes the shell's place, so no separate child is left holding the pipes
    // once the program is stopped.
    fs::path program = sidecar("exec sleep 30");
    auto started = std::chrono::steady_clock::now();
    auto run = run_sidecar("FFmpeg", program, "qv-fallback", {}, std::chrono::milliseconds(2000));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(run);
    EXPECT_EQ(run.message(), "FFmpeg の実行が制限時間（2 秒）を超えたため中止しました (path: " + program.string() + ")");
    // Well under the 30 seconds of the sleep, so the run was cut short, with slack above the 2
    // second limit for a busy machine.
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(SidecarRunnerTest, RunsInParallelWithoutSharingPipes) {
    // A pipe end leaked into a sibling child would keep the other run open
    // until the sibling ends. The sibling here ends only when the test lets
    // it, after the quick run has come back.
    const fs::path gate = temp() / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    const fs::path running = temp() / "slow-running";
    fs::path slow = temp() / "slow";
    // The marker file appears before the script blocks: opening a FIFO for reading waits until
    // someone opens it for writing.
    write_script(slow, "touch '" + running.string() + "'; read -r line < '" + gate.string() + "'");
    // Written before the thread starts, so no child is forked while this script is open for
    // writing.
    fs::path quick = sidecar("echo quick");
    std::atomic<bool> slow_ended{false};
    std::thread sleeper([&] {
        (void)run_sidecar("FFmpeg", slow, "qv-fallback", {});
        slow_ended = true;
    });
    while (!fs::exists(running)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto run = run_sidecar("FFmpeg", quick, "qv-fallback", {});
    // Read before the gate opens, since after that the slow run may rightly end.
    const bool slow_ended_first = slow_ended;
    std::ofstream(gate) << "go\n";
    sleeper.join();
    // Asserted only after the join: leaving the test with the thread still joinable would
    // terminate the whole program.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->stdout_bytes, "quick\n");
    EXPECT_FALSE(slow_ended_first);
}

TEST(FailureMessage, DetailFromTheStreams) {
    // Outputs are given as exit code, standard output, standard error. Blank standard error gives
    // way to standard output, and trimming also takes vertical tabs and the ideographic space
    // U+3000. An invalid byte such as 0xff becomes U+FFFD. In the long log the last three lines
    // remain, without the carriage return, and a banner alone counts as empty.
    const struct {
        SidecarOutput output;
        const char* expected;
    } cases[] = {
        {{1, "ignored", "  Invalid data found\n"}, "L: exit=1 detail=Invalid data found"},
        {{1, " out only\n", "\n"}, "L: exit=1 detail=(stderr 空; stdout: out only)"},
        {{1, "", ""}, "L: exit=1 detail=(stderr / stdout ともに空)"},
        {{1, "", "\v\u3000broken\xff\v"}, "L: exit=1 detail=broken\xEF\xBF\xBD"},
        {{127, "", ""},
         "L: exit=127 detail=(stderr / stdout ともに空) / 必要な共有ライブラリが見つかりません。"
         "FFmpeg/FFprobe を静的ビルドに差し替えるか、依存ライブラリを同梱してください。"},
        {{127, "", "./ffmpeg: symbol lookup error: undefined symbol: av_x\n"},
         "L: exit=127 detail=./ffmpeg: symbol lookup error: undefined symbol: av_x / "
         "依存ライブラリのバージョン不整合で起動に失敗しました。"},
        {{-1, "", "x"}, "L: exit=-1 detail=x"},
        // The banner stays out; the reason comes from the last lines.
        {{1, "",
          "ffmpeg version 5.1 Copyright (c) 2000 the FFmpeg developers\n  built with gcc 12\n"
          "  configuration: --enable-gpl\n  libavutil      57. 28.100 / 57. 28.100\n"
          "Input #0, mov, from 'in.mp4':\n  Duration: 00:00:01.00\n\n  Stream #0:0: Video: h264\r\n"
          "[png @ 0x1] Could not open file : /x/out.png\nConversion failed!\n"},
         "L: exit=1 detail=Stream #0:0: Video: h264\n[png @ 0x1] Could not open file : /x/out.png\n"
         "Conversion failed!"},
        {{1, "", "ffmpeg version 5.1\n  libavcodec 59\n"}, "L: exit=1 detail=(stderr / stdout ともに空)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_message("L", c.output), c.expected);
}

class SidecarLookupTest : public qv::media::testing::MediaTest {};

TEST_F(SidecarLookupTest, FindsAnyEntryInTheResourceFolder) {
    qv::AppHandle app = no_side_programs();
    fs::path expected = app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffprobe");
    auto missing = qv::media::sidecar_path(app, "ffprobe");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "sidecar バイナリが見つかりません: " + qv::media::sidecar_file_name("ffprobe") +
                                     "（検索パス: " + expected.string() + "）");

    fs::create_directories(expected);  // a folder named like the program counts
    // The lookup asks only whether the entry exists. Such a folder fails later, when it is run,
    // with the EACCES checked in StartErrors.
    auto found = qv::media::sidecar_path(app, "ffprobe");
    ASSERT_TRUE(found) << found.message();
    EXPECT_EQ(*found, expected);
}

TEST(SidecarFileName, CarriesTheTargetTriple) {
    EXPECT_EQ(qv::media::sidecar_file_name("ffmpeg").rfind("ffmpeg-", 0), 0u);
    // Searched for anywhere in the name, which leaves the processor part before it open.
    EXPECT_NE(qv::media::sidecar_file_name("ffmpeg").find("-linux-gnu"), std::string::npos);
}

}  // namespace

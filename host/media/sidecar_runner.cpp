/*
 * Runs a side program and, when its installed copy cannot work on this system, the program of the
 * fallback name found on the search path, with the same arguments and limits. The first run is
 * sorted in order: cut short, not started, failed in the loader, or run. Only a start error that
 * calls for it or a loader failure leads to the fallback, whose outcome is final. A program that
 * ran and failed comes back as output and not as an error, so callers must look at the exit code;
 * failure_message turns such output into text for the user.
 */
#include "media/sidecar_runner.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/app_handle.h"
#include "common/files.h"
#include "common/log.h"
#include "common/utf8_text.h"
#include "media/unicode_text.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

// What the dynamic loader writes before it gives up with exit code 127.
constexpr std::string_view kMissingLibrary = "error while loading shared libraries";
// The loader writes this when it found the libraries but one lacks a symbol the program needs,
// hence a hint of its own about versions.
constexpr std::string_view kSymbolLookup = "symbol lookup error";

constexpr const char* kMissingLibraryHint =
    "必要な共有ライブラリが見つかりません。FFmpeg/FFprobe を静的ビルドに差し替えるか、依存ライブラリを同梱してください。";
constexpr const char* kSymbolLookupHint = "依存ライブラリのバージョン不整合で起動に失敗しました。";

// Empty input counts as blank too, which is how "nothing on standard output" is recognised below.
bool is_ascii_space_only(std::string_view bytes) {
    for (char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
    }
    return true;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The loader of the installed copy failed before the program ran: exit
// code 127 with nothing on standard output and, on standard error, nothing
// or only the loader's own complaint.
bool is_loader_failure(const SidecarOutput& output) {
    // Exit code 127 alone does not prove a loader failure, since a program may use it itself; any
    // real text on standard output shows that the program did run.
    if (output.exit_code != 127 || !is_ascii_space_only(output.stdout_bytes)) return false;
    return is_ascii_space_only(output.stderr_bytes) || contains(output.stderr_bytes, kMissingLibrary) ||
           contains(output.stderr_bytes, kSymbolLookup);
}

// Returns null when the loader was not at fault. Blank standard error gets the missing-library
// hint, and when both loader texts appear, the symbol error decides.
const char* loader_hint(const SidecarOutput& output) {
    if (!is_loader_failure(output)) return nullptr;
    return contains(output.stderr_bytes, kSymbolLookup) ? kSymbolLookupHint : kMissingLibraryHint;
}

// Start errors that mean the file is there but cannot be executed on this
// system: not a valid executable, a bad shared library, or a missing
// program interpreter (execve reports ENOENT although the file exists).
bool calls_for_fallback(int start_errno, const fs::path& program) {
    // These errors speak for themselves. Others, such as EACCES, do not lead to the fallback and
    // are reported to the user.
    if (start_errno == ENOEXEC || start_errno == ELIBBAD || start_errno == ELIBACC) return true;
    struct stat info {};
    // ENOENT has two meanings: the program is not there, or the interpreter it names is not. Only
    // when the file itself exists is it the second, which another copy may get round; a missing
    // side program stays an error.
    return start_errno == ENOENT && ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// stat follows links, so a linked program counts. The file type is checked because folders carry
// execute bits as well, where they mean the right to enter.
bool is_executable_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// FFmpeg opens with its version, build options and library versions and
// ends with the reason it gave up; the reason is what a user needs.
constexpr size_t kReasonLines = 3;

// The leading spaces belong to the match: "  libavutil" is a version line, while a message that
// begins with "lib" or "[lib" is kept.
bool is_banner_line(std::string_view line) {
    return line.starts_with("ffmpeg version ") || line.starts_with("ffprobe version ") ||
           line.starts_with("  built with ") || line.starts_with("  configuration: ") ||
           line.starts_with("  lib");
}

// Returns at most the last three lines that say something. A version line followed by a, b, c and
// d gives b, c and d, joined by line breaks with none at the end. The views point into `text`, and
// the result is a copy.
std::string last_lines_without_banner(std::string_view text) {
    std::vector<std::string_view> kept;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line break takes all that is left, which empties the text and ends
        // the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (is_banner_line(line) || is_ascii_space_only(line)) continue;
        kept.push_back(line);
    }
    if (kept.size() > kReasonLines) kept.erase(kept.begin(), kept.end() - kReasonLines);
    std::string joined;
    for (std::string_view line : kept) {
        if (!joined.empty()) joined += '\n';
        joined += line;
    }
    return joined;
}

// A run the exit or an analysis cancel ended or refused, or that ran out of
// time; nothing for one that started and ran to its end.
std::optional<std::string> cut_short_error(const std::string& tool_label, const fs::path& program,
                                           ProcessRun::Outcome outcome, std::chrono::milliseconds time_limit) {
    if (outcome == ProcessRun::Outcome::stopped) return tool_label + " の実行を中止しました（アプリの終了）";
    if (outcome == ProcessRun::Outcome::cancelled) return tool_label + " の実行を中止しました（解析のキャンセル）";
    // A run that never started also yields nothing here, so callers have to test for not_started
    // themselves afterwards.
    if (outcome != ProcessRun::Outcome::timed_out) return std::nullopt;
    // The cast drops fractions: a limit of 1500 ms is reported as 1 second.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time_limit).count();
    return tool_label + " の実行が制限時間（" + std::to_string(seconds) + " 秒）を超えたため中止しました (path: " +
           path_text(program) + ")";
}

}  // namespace

std::optional<fs::path> find_on_search_path(const std::string& name) {
    // This folder is searched before those of PATH, so a program there wins over one installed
    // elsewhere.
    std::vector<fs::path> folders{executable_dir()};
    const char* path_variable = std::getenv("PATH");
    // The three usual folders stand in only for an unset PATH; one that is set but empty adds no
    // folder.
    std::string search = path_variable ? path_variable : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" the entries end at 2 and 5, and the start of 6 then ends the loop. A trailing
    // colon yields one more, empty entry, which is dropped.
    while (start <= search.size()) {
        size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        std::string folder = search.substr(start, end - start);
        // An empty or relative entry would mean the current folder.
        if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
        start = end + 1;
    }
    for (const fs::path& folder : folders) {
        fs::path candidate = folder / name;
        // An empty folder would leave the bare name, which would be looked up in the current
        // folder.
        if (!folder.empty() && is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

namespace {

// A program that was not found and one that did not start take the same form, so run_sidecar
// handles both in one branch.
struct FallbackRun {
    fs::path program;  // empty when the search path holds no such program
    ProcessRun run;
};

FallbackRun run_fallback(const std::string& fallback_name, const std::vector<std::string>& args,
                         const ProcessLimits& limits) {
    FallbackRun fallback;
    if (std::optional<fs::path> found = find_on_search_path(fallback_name)) {
        fallback.program = *found;
        fallback.run = run_process(*found, args, limits);
    } else {
        // Nothing was run, so only the error number is set; it gives run_sidecar's message its
        // reason.
        fallback.run.start_errno = ENOENT;
    }
    return fallback;
}

}  // namespace

Result<SidecarOutput> run_sidecar(const std::string& tool_label, const fs::path& program,
                                  const std::string& fallback_name, const std::vector<std::string>& args,
                                  std::chrono::milliseconds time_limit) {
    // Sets the time limit alone and leaves the second member of the limits empty.
    return run_sidecar(tool_label, program, fallback_name, args, ProcessLimits{time_limit, std::nullopt});
}

Result<SidecarOutput> run_sidecar(const std::string& tool_label, const fs::path& program,
                                  const std::string& fallback_name, const std::vector<std::string>& args,
                                  const ProcessLimits& limits) {
    const std::string program_text = path_text(program);
    const std::chrono::milliseconds time_limit = limits.time;
    ProcessRun first = run_process(program, args, limits);

    // Comes before every other test: a run that was stopped, cancelled or timed out must not set
    // off a second one.
    if (auto cut_short = cut_short_error(tool_label, program, first.outcome, time_limit)) return make_error(*cut_short);
    if (first.outcome == ProcessRun::Outcome::not_started) {
        const std::string start_error = os_error_text(first.start_errno);
        if (!calls_for_fallback(first.start_errno, program)) {
            return make_error(tool_label + " の実行に失敗しました: " + start_error + " (path: " + program_text + ")");
        }
        // Logged before the fallback runs, because when the fallback succeeds the caller learns
        // nothing of the first error.
        log_line(tool_label + " sidecar起動エラー。PATH 上の " + fallback_name +
                 " をフォールバック実行します。sidecar=" + program_text + " error=" + start_error);
        FallbackRun fallback = run_fallback(fallback_name, args, limits);
        // Names the fallback's path, as that is the program that ran out of time.
        if (auto cut_short = cut_short_error(tool_label, fallback.program, fallback.run.outcome, time_limit)) {
            return make_error(*cut_short);
        }
        if (fallback.run.outcome == ProcessRun::Outcome::not_started) {
            return make_error(tool_label + " の実行に失敗しました: sidecar=" + program_text +
                              " sidecar_error=" + start_error + " fallback=" + fallback_name +
                              " fallback_error=" + os_error_text(fallback.run.start_errno));
        }
        // The output is a member of a local object, which a plain return would copy; the move
        // hands its buffers over.
        return std::move(fallback.run.output);
    }

    // This includes runs with an exit code other than zero: a failure of the program itself is no
    // reason to try another copy.
    if (!is_loader_failure(first.output)) return std::move(first.output);

    log_line(tool_label + " sidecar起動失敗。PATH 上の " + fallback_name + " をフォールバック実行します。sidecar=" +
             program_text + " exit=" + std::to_string(first.output.exit_code));
    FallbackRun fallback = run_fallback(fallback_name, args, limits);
    if (auto cut_short = cut_short_error(tool_label, fallback.program, fallback.run.outcome, time_limit)) {
        return make_error(*cut_short);
    }
    if (fallback.run.outcome == ProcessRun::Outcome::not_started) {
        // Unlike the message above, this one has no sidecar error to give: the sidecar did start,
        // and its exit code is in the log.
        return make_error(tool_label + " の実行に失敗しました: sidecar=" + program_text + " fallback=" +
                          fallback_name + " error=" + os_error_text(fallback.run.start_errno));
    }
    // Whatever the fallback did is the answer; there is no second fallback.
    return std::move(fallback.run.output);
}

std::string failure_message(const std::string& label, const SidecarOutput& output) {
    // The banner is taken out of the raw bytes first and the rest then made valid UTF-8, so broken
    // bytes in the output cannot spoil the message.
    std::string detail = trim_unicode_space(utf8_lossy(last_lines_without_banner(output.stderr_bytes)));
    // Standard output is consulted only when standard error has nothing left after the banner, and
    // the text then says so.
    if (detail.empty()) {
        std::string out = trim_unicode_space(utf8_lossy(output.stdout_bytes));
        detail = out.empty() ? "(stderr / stdout ともに空)" : "(stderr 空; stdout: " + out + ")";
    }
    // With exit code 127 and both outputs blank, the detail reads "(stderr / stdout ともに空)"
    // followed by " / " and the missing-library hint.
    if (const char* hint = loader_hint(output)) detail += std::string(" / ") + hint;
    return label + ": exit=" + std::to_string(output.exit_code) + " detail=" + detail;
}

}  // namespace qv::media

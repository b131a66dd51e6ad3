// The host's own page for a start that cannot go on: shown in the window in
// place of the app's page when the data folder or the account database
// cannot be opened, or when the page keeps crashing, so the user reads why
// and what to do instead of a blank window. It holds no script and loads
// nothing; closing the window ends the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::shell {

enum class StartFailureKind {
    data_folder,   // the set-up could not open the data folder or its database
    page_crashes,  // the page's process stopped again and again
};

struct StartFailure {
    StartFailureKind kind;
    // The technical words, shown below the advice: for a data folder, the
    // set-up's message; for crashes, what stopped the page and how often.
    std::string reason;
    std::filesystem::path data_dir;
};

// The reason for a page that stopped `times` times within a minute, in
// Japanese as the host's other messages; the page shows it in its language.
std::string page_crash_reason(bool over_memory_limit, std::size_t times);

// The language tags the web view prefers, from the process locale
// (LC_ALL, LC_MESSAGES, LANG, the first set), as the page's own language
// follows them: "ja-JP" for "ja_JP.UTF-8"; "en-US" when none is set or it is
// C or POSIX.
std::vector<std::string> preferred_languages();

// The language the app's page would speak: the interface language chosen in
// the settings the page keeps in the data folder ("ja" or "en"), when that
// file reads and names one; else the locale's (preferred_languages).
std::string start_failure_language(const std::filesystem::path& data_dir);

// The page as one HTML document, in Japanese for a Japanese language tag and
// in English otherwise, the page's own rule. The reason's own words (the
// set-up's messages, the crash count) are in that language too; what the
// system or the database said stays as it said it.
std::string start_failure_page(const StartFailure& failure, const std::string& language);

}  // namespace qv::shell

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
    std::string reason;  // the technical words, shown below the advice
    std::filesystem::path data_dir;
};

// The language tags the web view prefers, from the process locale
// (LC_ALL, LC_MESSAGES, LANG, the first set), as the page's own language
// follows them: "ja-JP" for "ja_JP.UTF-8"; "en-US" when none is set or it is
// C or POSIX.
std::vector<std::string> preferred_languages();

// The page as one HTML document, in Japanese for a Japanese language tag and
// in English otherwise, the page's own rule.
std::string start_failure_page(const StartFailure& failure, const std::string& language);

}  // namespace qv::shell

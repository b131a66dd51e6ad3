/*
 * Checks the .env reader at three levels: parsing a text in memory, searching and loading from
 * real folders, and looking up one name across a table of file contents. Folders are made under
 * the temporary folder with the process id in their names, so test processes running side by side
 * do not share them. The loading test changes the environment of the whole test process.
 */
#include "app/dotenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using qv::app::parse_dotenv;

TEST(Dotenv, ParsesTheUsualFormAndStopsAtABadLine) {
    auto entries = parse_dotenv(
        "\xEF\xBB\xBF"
        "FIRST=1\n"
        "# a comment\n"
        "\n"
        "export SECOND = two words \n"
        "QUOTED=\"a \\\"b\\\"\\n\"\n"
        "SINGLE='raw \\n'\n"
        "FIRST=again\n"
        "not a definition\n"
        "AFTER=never\n");
    // FIRST is listed twice because the parser keeps duplicates, and AFTER is absent because the
    // line before it has no "=". SINGLE keeps its backslash and n as two characters, while the \n
    // in QUOTED becomes a line end.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FIRST", "1"}, {"SECOND", "two words"}, {"QUOTED", "a \"b\"\n"}, {"SINGLE", "raw \\n"}, {"FIRST", "again"}};
    EXPECT_EQ(entries.variables, expected);
    EXPECT_TRUE(entries.stopped_at_bad_line);
}

TEST(Dotenv, SearchAndPrecedence) {
    const fs::path root = fs::temp_directory_path() / ("qv-dotenv-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run is cleared first.
    fs::remove_all(root);
    fs::create_directories(root / "project" / "work" / ".env");  // a folder of that name is passed over
    std::ofstream(root / "project" / ".env") << "QV_T_FROM_FILE=file\nQV_T_SET=file\nQV_T_TWICE=first\nQV_T_TWICE=second\n";

    EXPECT_EQ(qv::app::find_dotenv(root / "project" / "work"), root / "project" / ".env");

    ::setenv("QV_T_SET", "environment", 1);
    ::unsetenv("QV_T_FROM_FILE");
    ::unsetenv("QV_T_TWICE");
    // Three cases in one load: a name the environment lacks, one it already has, and one the file
    // defines twice.
    qv::app::load_dotenv(root / "project" / "work");
    EXPECT_STREQ(std::getenv("QV_T_FROM_FILE"), "file");
    EXPECT_STREQ(std::getenv("QV_T_SET"), "environment");
    EXPECT_STREQ(std::getenv("QV_T_TWICE"), "first");
    fs::remove_all(root);
}

TEST(Dotenv, NoFileAnywhere) {
    const fs::path root = fs::temp_directory_path() / ("qv-dotenv-none-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // The search may still find a file above the temporary folder; only a
    // folder without one on the way up can say "none".
    auto found = qv::app::find_dotenv(root);
    if (found) {
        EXPECT_NE(found->parent_path(), root);
    }
    fs::remove_all(root);
}

namespace {

// The printf %b escapes of the shared table: \n \t \r \\ and \xHH.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // Here i is on the x and both digits must exist. For \x41, substr takes "41", which is 65
        // or "A", and i += 2 leaves i on the last digit for the loop to step past.
        if (next == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        }
    }
    return out;
}

}  // namespace

// The table tools/run.sh's reader is checked on too (tools/tests).
TEST(Dotenv, TheSharedTableOfFiles) {
    std::ifstream table(QV_DOTENV_CASES);
    ASSERT_TRUE(table) << QV_DOTENV_CASES;
    const fs::path root = fs::temp_directory_path() / ("qv-dotenv-table-" + std::to_string(::getpid()));
    int cases = 0;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t first = line.find('|');
        const std::size_t last = line.rfind('|');
        // A row is name|file text|expected value. Splitting at the first and last bar lets the
        // file text contain bars itself; a row with one bar or none makes both positions equal and
        // fails here.
        ASSERT_NE(first, last) << line;
        const std::string name = line.substr(0, first);
        const std::string expected = line.substr(last + 1);
        SCOPED_TRACE(name);
        const fs::path folder = root / name;
        fs::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read back.
        std::ofstream(folder / ".env", std::ios::binary) << unescaped(line.substr(first + 1, last - first - 1));
        const std::optional<std::string> taken = qv::app::dotenv_value(folder, "VELMAREN_API_URL");
        // A "-" in the table stands for no value, which keeps it apart from an empty one.
        EXPECT_EQ(taken.value_or("-"), expected);
        ++cases;
    }
    // A table with no rows would otherwise pass without checking anything.
    EXPECT_GT(cases, 0);
    fs::remove_all(root);
}

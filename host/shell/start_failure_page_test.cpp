/*
 * Checks the page shown when the app cannot start: its language, the escaping of text placed in
 * it, the wording of known reasons, and how the language is picked from the settings file or the
 * locale. The tests call the functions directly and search the returned HTML for exact pieces. The
 * last two tests change environment variables, which the whole process shares, so they unset the
 * ones they used before they end.
 */
#include "shell/start_failure_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "common/testing/scratch_folder.h"

namespace qv::shell {
namespace {

// Each case passes the same reason and folder, both holding markup characters, so the escaped
// forms must turn up whatever the language and kind. The de-DE case expects lang="en": a language
// without a translation gets the English page.
TEST(StartFailurePage, SpeaksThePagesLanguageAndShowsTheReasonAndTheFolderAsText) {
    struct Case {
        const char* language;
        StartFailureKind kind;
        // Pieces that must each occur somewhere in the page; their order is not checked.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ja-JP", StartFailureKind::data_folder,
         {"<html lang=\"ja\">", "データフォルダー", "起動し直してください", "<code>/home/&lt;u&gt;/data</code>"}},
        {"en-US", StartFailureKind::data_folder,
         {"<html lang=\"en\">", "could not be opened", "can be written to", "<code>/home/&lt;u&gt;/data</code>"}},
        {"de-DE", StartFailureKind::page_crashes, {"<html lang=\"en\">", "stopped several times", "autosaved"}},
        {"ja", StartFailureKind::page_crashes, {"<html lang=\"ja\">", "何度も続けて停止", "自動保存"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string html =
            start_failure_page({c.kind, "unable to open <script>alert(1)</script> & more", "/home/<u>/data"},
                               c.language);
        for (const auto& part : c.expected) EXPECT_NE(html.find(part), std::string::npos) << part;
        // This also catches escaping done twice, which would turn &lt; into &amp;lt; and make the
        // search fail.
        EXPECT_NE(html.find("unable to open &lt;script&gt;alert(1)&lt;/script&gt; &amp; more"), std::string::npos);
        EXPECT_EQ(html.find("<script"), std::string::npos) << "the page runs nothing";
        EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    }
}

// A reason is translated from the front, one known lead at a time. In the first case both Japanese
// leads become English and "unable to open database file" stays; the same reason for a Japanese
// page passes through unchanged.
TEST(StartFailurePage, GivesTheAppsOwnWordsOfTheReasonInThePagesLanguage) {
    struct Case {
        std::string reason;
        const char* language;
        std::string expected;
    };
    const Case cases[] = {
        {"認証マネージャーの初期化に失敗: データベースエラー: unable to open database file", "en-US",
         "The account store could not be set up: database error: unable to open database file"},
        {"認証マネージャーの初期化に失敗: データベースエラー: unable to open database file", "ja-JP",
         "認証マネージャーの初期化に失敗: データベースエラー: unable to open database file"},
        {"app_data_dirの作成に失敗: File exists (os error 17)", "en",
         "The app&#39;s data folder could not be created: File exists (os error 17)"},
        {"app_data_dirの取得に失敗: HOME is not set", "en",
         "The app&#39;s data folder could not be found: HOME is not set"},
        // Only the leading words are ours: once the system speaks, its words stay as they are.
        {"unknown: データベースエラー: x", "en", "unknown: データベースエラー: x"},
        {page_crash_reason(false, 4), "en", "The web process crashed: 4 times within a minute"},
        {page_crash_reason(true, 3), "en", "The web process went over its memory limit: 3 times within a minute"},
        {page_crash_reason(false, 4), "ja", "Web プロセスが停止しました: 1 分間に 4 回"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason + " / " + c.language);
        // The kind is data_folder even for the crash reasons, so the wording of a reason must not
        // depend on the kind.
        const std::string html = start_failure_page({StartFailureKind::data_folder, c.reason, "/data"}, c.language);
        // The match runs from the opening tag to the closing one, so extra text before or after
        // the reason fails the test. The expected text is HTML, hence &#39; for the apostrophe.
        EXPECT_NE(html.find("<pre data-testid=\"start-failure-reason\">" + c.expected + "</pre>"), std::string::npos)
            << html;
    }
}

// A usable choice in the settings comes back as the short tag stored there, "en" or "ja". In the
// other cases the answer comes from LANG and keeps its region, so ja_JP.UTF-8 gives "ja-JP".
TEST(StartFailureLanguage, IsTheSettingsInterfaceLanguageElseTheLocales) {
    const std::string english = R"({"app_settings":{"preferences":{"uiLanguage":"en"}}})";
    const std::string japanese = R"({"app_settings":{"preferences":{"uiLanguage":"ja"}}})";
    struct Case {
        const char* what;
        std::optional<std::string> settings;  // nothing: no file
        const char* lang;
        std::string expected;
    };
    const Case cases[] = {
        {"English chosen, Japanese system", english, "ja_JP.UTF-8", "en"},
        {"Japanese chosen, English system", japanese, "en_US.UTF-8", "ja"},
        {"English chosen, no locale", english, "C", "en"},
        {"left to the system", R"({"app_settings":{"preferences":{"uiLanguage":"auto"}}})", "ja_JP.UTF-8", "ja-JP"},
        {"no settings file", std::nullopt, "ja_JP.UTF-8", "ja-JP"},
        {"no settings file, English system", std::nullopt, "en_GB.UTF-8", "en-GB"},
        {"a damaged file", R"({"app_settings":{"preferences":{"uiLang)", "ja_JP.UTF-8", "ja-JP"},
        {"an empty file", "", "en_US.UTF-8", "en-US"},
        {"no JSON object", R"(["en"])", "ja_JP.UTF-8", "ja-JP"},
        {"settings of the wrong shape", R"({"app_settings":["preferences"]})", "ja_JP.UTF-8", "ja-JP"},
        {"a language the page does not have", R"({"app_settings":{"preferences":{"uiLanguage":"de"}}})",
         "ja_JP.UTF-8", "ja-JP"},
        {"a language that is no text", R"({"app_settings":{"preferences":{"uiLanguage":1}}})", "en_US.UTF-8",
         "en-US"},
    };
    // Both variables outrank LANG. Left set by the surroundings, they would hide the value each
    // case puts there.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each round, since a settings.json from an earlier case would spoil the
        // cases that need no file.
        qv::testing::ScratchFolder data;
        // An empty string still creates a file, of zero bytes; only nullopt leaves the folder
        // without one.
        if (c.settings) qv::testing::write_file(data / "settings.json", *c.settings);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(start_failure_language(data.path()), c.expected);
    }
    qv::testing::ScratchFolder data;
    setenv("LANG", "ja_JP.UTF-8", 1);
    // The name now exists but holds no text to read, which must lead to the locale just as a
    // missing file does.
    std::filesystem::create_directory(data / "settings.json");
    EXPECT_EQ(start_failure_language(data.path()), "ja-JP") << "a folder in the file's place";
    EXPECT_EQ(start_failure_language(data / "missing"), "ja-JP") << "no data folder at all";
    unsetenv("LANG");
}

// The order is LC_ALL, LC_MESSAGES, LANG. An empty value counts as not set, so the second case
// goes on to LC_MESSAGES, and en_GB.UTF-8@euro loses its encoding and modifier to become "en-GB".
// "C" does count as set: it gives "en-US" and the Japanese LANG behind it is not consulted.
TEST(PreferredLanguages, FollowTheFirstLocaleVariableThatIsSet) {
    struct Case {
        std::optional<const char*> lc_all, lc_messages, lang;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "ja_JP.UTF-8", "ja-JP"},
        {"", "en_GB.UTF-8@euro", "ja_JP.UTF-8", "en-GB"},
        {"ja_JP.eucJP", "en_GB.UTF-8", std::nullopt, "ja-JP"},
        {"C", std::nullopt, "ja_JP.UTF-8", "en-US"},
        {std::nullopt, std::nullopt, std::nullopt, "en-US"},
    };
    for (const auto& c : cases) {
        // Every round sets or unsets all three names, so nothing carries over from the case
        // before. The first pair spells out its type because the list takes its element type from
        // it.
        for (auto [name, value] : {std::pair{"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}}) {
            if (value) setenv(name, *value, 1);
            else unsetenv(name);
        }
        EXPECT_EQ(preferred_languages(), std::vector<std::string>{c.expected});
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
}

}  // namespace
}  // namespace qv::shell

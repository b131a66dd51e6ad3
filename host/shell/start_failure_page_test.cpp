#include "shell/start_failure_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace qv::shell {
namespace {

TEST(StartFailurePage, SpeaksThePagesLanguageAndShowsTheReasonAndTheFolderAsText) {
    struct Case {
        const char* language;
        StartFailureKind kind;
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
            start_failure_page({c.kind, "データベースエラー: <script>alert(1)</script> & more", "/home/<u>/data"},
                               c.language);
        for (const auto& part : c.expected) EXPECT_NE(html.find(part), std::string::npos) << part;
        EXPECT_NE(html.find("データベースエラー: &lt;script&gt;alert(1)&lt;/script&gt; &amp; more"), std::string::npos);
        EXPECT_EQ(html.find("<script"), std::string::npos) << "the page runs nothing";
        EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    }
}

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

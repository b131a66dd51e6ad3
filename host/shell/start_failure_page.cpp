/*
 * Builds a self-contained HTML page that explains a failed start or a page that keeps crashing, in
 * Japanese or English. start_failure_language picks the language from the saved settings or else
 * the locale, and start_failure_page then chooses a set of texts and fills in the folder and the
 * reason. Reasons arrive in Japanese, and known leading parts are translated only for the English
 * page. Text is escaped as it goes in, so messages and paths show as plain characters.
 */
#include "shell/start_failure_page.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_file.h"

namespace qv::shell {
namespace {

// One complete set of page texts. They are stored as plain text and escaped when the page is
// built, so an entry must not contain markup.
struct Texts {
    const char* lang;
    const char* title;
    const char* what;      // what happened
    const char* advice;    // what the user can do; "{folder}" stands for the data folder
    const char* kept;      // what became of the user's work
    const char* details;
    const char* closing;
};

// The position matters: entry 0 is used for data_folder and entry 1 for page_crashes. kEnglish has
// to keep the same order.
constexpr Texts kJapanese[] = {
    {"ja", "Quorvalent を開始できませんでした",
     "アプリのデータフォルダー、またはその中のデータベースを開けませんでした。",
     "フォルダー {folder} があり、書き込みができること（アクセス権と空き容量）を確かめてから、アプリを起動し直してください。",
     "保存したプロジェクトと自動保存された作業は消えていません。次に起動したときに使えます。", "詳細",
     "このウィンドウを閉じるとアプリが終了します。"},
    {"ja", "画面を表示できなくなりました",
     "アプリの画面が何度も続けて停止したため、これ以上読み込み直しません。",
     "アプリを閉じて起動し直してください。続くときは、ほかのアプリを閉じてメモリを空けるか、コンピューターを再起動してください。",
     "編集中の作業は自動保存されています。次に起動したときに復元を提案します。", "詳細",
     "このウィンドウを閉じるとアプリが終了します。"},
};

constexpr Texts kEnglish[] = {
    {"en", "Quorvalent could not start", "The app's data folder, or the database in it, could not be opened.",
     "Check that the folder {folder} exists and can be written to (its permissions and free space), then start the "
     "app again.",
     "Your saved projects and autosaved work are not lost; they are there at the next start.", "Details",
     "Closing this window ends the app."},
    {"en", "The app's window stopped working", "The app's page stopped several times in a row, so it is not loaded again.",
     "Close the app and start it again. If this keeps happening, close other programs to free memory, or restart the "
     "computer.",
     "Your unsaved work was autosaved; it is offered at the next start.", "Details",
     "Closing this window ends the app."},
};

// The set-up's and the crash watch's own words, which lead a reason as
// "words: words: what the system said"; the system's part has no English
// of ours and stays as it is.
struct ReasonWords {
    // Compared with a whole segment, so it has to equal the host's message exactly, without the ":
    // " that follows.
    std::string_view ja;
    std::string_view en;
};
// page_crash_reason takes entries 4 and 5 by index, so a new entry belongs at the end, or those
// indexes must change too.
constexpr ReasonWords kReasonWords[] = {
    {"app_data_dirの取得に失敗", "The app's data folder could not be found"},
    {"app_data_dirの作成に失敗", "The app's data folder could not be created"},
    {"認証マネージャーの初期化に失敗", "The account store could not be set up"},
    {"データベースエラー", "database error"},
    {"Web プロセスが停止しました", "The web process crashed"},
    {"Web プロセスがメモリーの上限を超えました", "The web process went over its memory limit"},
};
// Used both to write the crash count in page_crash_reason and to recognise it in english_words, so
// the two stay in step, spaces included.
constexpr std::string_view kTimesPrefix = "1 分間に ";
constexpr std::string_view kTimesSuffix = " 回";

// One leading segment of a reason in English, or nothing when it is not ours.
std::optional<std::string> english_words(std::string_view segment) {
    for (const auto& words : kReasonWords) {
        if (segment == words.ja) return std::string(words.en);
    }
    if (segment.starts_with(kTimesPrefix) && segment.ends_with(kTimesSuffix)) {
        std::string_view count = segment.substr(kTimesPrefix.size());
        count.remove_suffix(kTimesSuffix.size());
        if (!count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos) {
            return std::string(count) + " times within a minute";
        }
    }
    return std::nullopt;
}

// Translates segments from the left and stops at the first unknown one, keeping everything from
// there on as it is, even if a later segment would be known. "データベースエラー: disk I/O error" gives
// "database error: disk I/O error", and "Web プロセスが停止しました: 1 分間に 3 回" gives "The web process
// crashed: 3 times within a minute".
std::string english_reason(const std::string& reason) {
    std::string out;
    std::string_view rest = reason;
    constexpr std::string_view separator = ": ";
    while (!rest.empty()) {
        const std::size_t end = rest.find(separator);
        // When no separator is left, `end` is npos and substr takes the whole rest as the last
        // segment.
        auto words = english_words(rest.substr(0, end));
        if (!words) break;
        out += *words;
        if (end == std::string_view::npos) return out;
        out += separator;
        rest.remove_prefix(end + separator.size());
    }
    return out + std::string(rest);
}

// Works in one pass into a new string, so the "&" of an entity just written is not escaped again.
// The bytes of multi-byte UTF-8 characters take the default case and pass unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string with_folder(const char* advice, const std::filesystem::path& folder) {
    // The advice is escaped before the folder goes in, since escaping afterwards would turn the
    // code tags into visible text. The mark has no character that escaping changes, so it is still
    // found; advice without it, as for crashes, is returned as it is.
    std::string text = escaped(advice);
    const std::string mark = "{folder}";
    if (auto at = text.find(mark); at != std::string::npos) {
        text.replace(at, mark.size(), "<code>" + escaped(folder.string()) + "</code>");
    }
    return text;
}

// Goes into the page unescaped, so it must stay a constant and must not contain a closing style
// tag.
constexpr const char* kStyle =
    "body{margin:0;font-family:system-ui,sans-serif;background:#fafafa;color:#18181b;display:flex;"
    "align-items:center;justify-content:center;min-height:100vh}"
    "main{max-width:560px;margin:32px;padding:28px 32px;background:#fff;border:1px solid #e4e4e7;"
    "border-radius:12px}"
    "h1{font-size:20px;margin:0 0 16px}p{font-size:14px;line-height:1.6;margin:0 0 12px}"
    "code,pre{font-family:ui-monospace,monospace;font-size:12px;overflow-wrap:anywhere}"
    "pre{white-space:pre-wrap;background:#f4f4f5;border-radius:6px;padding:8px 10px;margin:4px 0 12px}"
    ".muted{color:#71717a;font-size:13px}";

}  // namespace

std::vector<std::string> preferred_languages() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (!value || !*value) continue;
        std::string locale(value);
        // The encoding and modifier are cut before the test below, so "C.UTF-8" counts as "C".
        // Without either, find_first_of gives npos and the whole value is kept.
        locale = locale.substr(0, locale.find_first_of(".@"));
        // Ends the search instead of moving on: with LC_ALL=C, a LANG of "ja_JP.UTF-8" is not
        // looked at and the result is "en-US".
        if (locale == "C" || locale == "POSIX") break;
        for (char& c : locale) {
            if (c == '_') c = '-';
        }
        return {locale};
    }
    return {"en-US"};
}

// For false and 3 this gives "Web プロセスが停止しました: 1 分間に 3 回", the form english_reason splits at ": "
// and translates.
std::string page_crash_reason(bool over_memory_limit, std::size_t times) {
    return std::string(over_memory_limit ? kReasonWords[5].ja : kReasonWords[4].ja) + ": " +
           std::string(kTimesPrefix) + std::to_string(times) + std::string(kTimesSuffix);
}

std::string start_failure_language(const std::filesystem::path& data_dir) {
    // The page keeps its settings in the store file "settings.json", under
    // "app_settings"; a file that does not read names no language.
    const JsonFileRead read = read_json_file(data_dir / "settings.json");
    if (read.state == JsonFileRead::State::read) {
        // With exceptions off, bad JSON gives a discarded value, which is not an object, so the
        // walk below ends at its first step and the locale decides.
        const auto settings = nlohmann::json::parse(read.text, nullptr, false);
        const nlohmann::json* at = &settings;
        for (const char* key : {"app_settings", "preferences", "uiLanguage"}) {
            if (!at->is_object() || !at->contains(key)) {
                // Null marks a missing step on the path, which also covers a parent that is not an
                // object.
                at = nullptr;
                break;
            }
            at = &at->at(key);
        }
        // A value of another type, or another language name, compares unequal and falls through to
        // the locale. preferred_languages returns exactly one tag, so front() is valid.
        if (at && (*at == "ja" || *at == "en")) return at->get<std::string>();
    }
    return preferred_languages().front();
}

std::string start_failure_page(const StartFailure& failure, const std::string& language) {
    // A prefix test, so both "ja" from the settings and "ja-JP" from the locale choose Japanese.
    const bool japanese = language.rfind("ja", 0) == 0;
    const Texts* catalogue = japanese ? kJapanese : kEnglish;
    const Texts& t = catalogue[failure.kind == StartFailureKind::data_folder ? 0 : 1];
    std::string html;
    html += "<!DOCTYPE html><html lang=\"";
    html += t.lang;
    html += "\"><head><meta charset=\"utf-8\">";
    // Blocks every load and script; inline styles are the one exception, because kStyle sits in
    // the page itself.
    html += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">";
    html += "<title>" + escaped(t.title) + "</title><style>" + kStyle + "</style></head>";
    html += "<body><main data-testid=\"start-failure\">";
    html += "<h1>" + escaped(t.title) + "</h1>";
    html += "<p>" + escaped(t.what) + "</p>";
    html += "<p data-testid=\"start-failure-advice\">" + with_folder(t.advice, failure.data_dir) + "</p>";
    html += "<p>" + escaped(t.kept) + "</p>";
    html += "<p class=\"muted\">" + escaped(t.details) + "</p>";
    // Translation comes before escaping: the table is matched against the raw words, and the
    // apostrophe in a translation such as "The app's data folder" is then escaped with the rest.
    html += "<pre data-testid=\"start-failure-reason\">" + escaped(japanese ? failure.reason : english_reason(failure.reason)) + "</pre>";
    html += "<p class=\"muted\">" + escaped(t.closing) + "</p>";
    html += "</main></body></html>";
    return html;
}

}  // namespace qv::shell

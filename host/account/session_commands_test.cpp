#include "account/session_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "account/scripted_token_store.h"
#include "account/session_db.h"
#include "account/standin_process.h"
#include "account/temp_folder.h"

namespace qv::account {
namespace {

using nlohmann::json;
using testing::header_of;
using testing::ScriptedTokenStore;
using testing::Standin;

// Replies are scripted and requests counted by these exact paths, so a URL with one more slash
// falls outside the counts.
constexpr const char* kStart = "/api/analyze/start";
constexpr const char* kFinish = "/api/analyze/finish";
constexpr const char* kRefund = "/api/analyze/refund";

// GoogleTest builds a new fixture for each test, so the request counts start at zero and no
// scripted reply is carried over from another test.
class SessionCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { tokens.token = standin.issue_token("a@example.com"); }

    // The environment holds the token store by reference, so a token changed later is seen by an
    // environment built earlier. The URL is captured by value because the parameter is gone when
    // the call is made. The members left out take their defaults, which means no database and no
    // kept cancels.
    SessionEnvironment env(std::string base_url) {
        return SessionEnvironment{tokens, [base_url] { return base_url; }};
    }
    SessionEnvironment env() { return env(standin.base_url()); }

    int session_requests() { return standin.count(kStart) + standin.count(kFinish) + standin.count(kRefund); }

    Standin standin;
    ScriptedTokenStore tokens;
};

TEST_F(SessionCommandsTest, MinutesBelowOneAreRefusedBeforeTheTokenIsRead) {
    // Zero is the nearest refused value, -1 the first negative one and INT64_MIN the far end of
    // the range.
    for (std::int64_t minutes : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
        auto started = start_analysis_session(env(), minutes);
        ASSERT_FALSE(started);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with this prefix.
        EXPECT_EQ(started.message().rfind("解析セッションの開始に失敗しました: ", 0), 0u) << started.message();
    }
    // A count of zero proves the order: the minutes are checked first, so a bad value never
    // touches the credential store.
    EXPECT_EQ(tokens.calls, 0);
    EXPECT_EQ(session_requests(), 0);
}

TEST_F(SessionCommandsTest, WithoutATokenNothingIsSent) {
    tokens.token.reset();
    EXPECT_EQ(start_analysis_session(env(), 5).message(), kNotSignedInText);
    EXPECT_EQ(finish_analysis_session(env(), "as_1").message(), kNotSignedInText);
    EXPECT_EQ(refund_analysis_session(env(), "as_1").message(), kNotSignedInText);

    // The token is still absent here, yet the message changes: a store that cannot be read is
    // reported as such and not as being signed out.
    tokens.fail_read = true;
    const std::string failed = "JWT の取得に失敗しました: Keychain エラー: JWT 読込失敗: the keyring is locked";
    EXPECT_EQ(start_analysis_session(env(), 5).message(), failed);
    EXPECT_EQ(finish_analysis_session(env(), "as_1").message(), failed);
    EXPECT_EQ(refund_analysis_session(env(), "as_1").message(), failed);
    EXPECT_EQ(session_requests(), 0);
}

TEST_F(SessionCommandsTest, ASessionOpensAndClosesWithTheBearerToken) {
    // The minutes also choose the close: the session of 1 minute is finished, the one of 20 is
    // cancelled. That gives four requests in the order start, finish, start, cancel.
    for (std::int64_t minutes : {std::int64_t{1}, std::int64_t{20}}) {
        auto started = start_analysis_session(env(), minutes);
        ASSERT_TRUE(started) << started.message();
        EXPECT_EQ(started->session_id.rfind("as_", 0), 0u);
        EXPECT_EQ(started->api_base_url, standin.base_url());
        ASSERT_TRUE(minutes == 1 ? finish_analysis_session(env(), started->session_id)
                                 : refund_analysis_session(env(), started->session_id));
    }
    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 4u);
    // An empty body marks a close, whose real body needs the session id and is built in the loop
    // below.
    const std::pair<const char*, std::string> expected[] = {
        {kStart, R"({"minutes":1})"},
        {kFinish, ""},
        {kStart, R"({"minutes":20})"},
        {kRefund, ""},
    };
    // Two requests belong to each session, so i / 2 finds it: requests 0 and 1 go with session 0,
    // requests 2 and 3 with session 1. This relies on the list being in the order of opening.
    const auto sessions = standin.get("/__standin/sessions")["sessions"];
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]["path"], expected[i].first);
        const std::string body = expected[i].second.empty()
                                     ? json{{"session_id", sessions[i / 2]["session_id"]}}.dump()
                                     : expected[i].second;
        // The bodies are compared as text, so a change in spacing or a further key would fail here
        // too.
        EXPECT_EQ(requests[i]["body"], body);
        EXPECT_EQ(header_of(requests[i], "authorization"), "Bearer " + *tokens.token);
        EXPECT_EQ(header_of(requests[i], "content-type"), "application/json");
    }
    EXPECT_EQ(sessions[0]["status"], "finished");
    EXPECT_EQ(sessions[1]["status"], "refunded");

    // The ordered JSON type keeps the order of insertion. The plain type sorts its keys and would
    // put api_base_url first. The trailing slash shows that the URL is handed on untrimmed.
    nlohmann::ordered_json info = AnalysisSessionInfo{"as_1", "http://127.0.0.1:1/"};
    EXPECT_EQ(info.dump(), R"({"session_id":"as_1","api_base_url":"http://127.0.0.1:1/"})");
}

TEST_F(SessionCommandsTest, StartRepliesMapToTheSessionOrAMessage) {
    struct Case {
        const char* name;
        json script;
        std::optional<std::string> expected;  // none: success with id "as_given"
    };
    // A 401 becomes the expired sign-in message only with the code TOKEN_INVALID or TOKEN_EXPIRED.
    // Another error code is named in the message, and a body without one gives the HTTP status and
    // its phrase. The doubled session_id has to be refused on purpose, as a plain parse with this
    // JSON library would quietly keep the last one, "b".
    const Case cases[] = {
        {"201 with further keys", {{"status", 201}, {"body", {{"session_id", "as_given"}, {"minutes", 3}, {"extra", {1, 2}}}}}, std::nullopt},
        {"200 without session_id", {{"status", 200}, {"body", {{"id", "as_given"}}}}, "レスポンスの解析に失敗しました: error decoding response body"},
        {"200 with session_id twice", {{"status", 200}, {"raw_body", R"({"session_id":"a","session_id":"b"})"}}, "レスポンスの解析に失敗しました: error decoding response body"},
        {"402 with an error body", {{"status", 402}, {"body", {{"error", {{"code", "INSUFFICIENT_CREDITS"}, {"message", "残高不足"}}}}}}, "解析セッションの開始に失敗しました: INSUFFICIENT_CREDITS"},
        {"a token the service no longer knows", {{"status", 401}, {"body", {{"error", {{"code", "TOKEN_INVALID"}, {"message", "x"}}}}}}, "認証期限切れ"},
        {"an expired token", {{"status", 401}, {"body", {{"error", {{"code", "TOKEN_EXPIRED"}, {"message", "x"}}}}}}, "認証期限切れ"},
        {"401 for another reason", {{"status", 401}, {"body", {{"error", {{"code", "UNAUTHORIZED"}, {"message", "x"}}}}}}, "解析セッションの開始に失敗しました: UNAUTHORIZED"},
        {"503 with an HTML body", {{"status", 503}, {"raw_body", "<html>down</html>"}, {"content_type", "text/html"}}, "解析セッションの開始に失敗しました (HTTP 503 Service Unavailable)"},
        {"599 with an empty body", {{"status", 599}, {"raw_body", ""}}, "解析セッションの開始に失敗しました (HTTP 599 <unknown status code>)"},
        {"a connection dropped before the reply", {{"drop_connection", true}},
         "HTTP request failed: 解析セッションの開始に失敗しました: error sending request for url (" + standin.base_url() + kStart + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so the path is added to a copy. A script serves one request, so each
        // pass queues its own.
        json script = c.script;
        script["path"] = kStart;
        standin.script(script);
        auto started = start_analysis_session(env(), 3);
        if (c.expected) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.message(), *c.expected);
        } else {
            ASSERT_TRUE(started) << started.message();
            EXPECT_EQ(started->session_id, "as_given");
        }
    }
}

TEST_F(SessionCommandsTest, CloseFailuresNameTheStatusAlone) {
    struct Case {
        const char* path;
        json script;
        std::string expected;
    };
    // Unlike a start, a close leaves out the service's error code: the 500 with code X is reported
    // as HTTP 500 alone. The two token codes still give the expired sign-in message, but only
    // inside a JSON error object. The same word as raw text counts as a plain 401.
    const Case cases[] = {
        {kFinish, {{"status", 500}, {"body", {{"error", {{"code", "X"}, {"message", "y"}}}}}}, "解析セッションの完了に失敗しました (HTTP 500)"},
        {kFinish, {{"drop_connection", true}}, "HTTP request failed: 解析セッションの完了に失敗しました: error sending request for url ("},
        {kRefund, {{"status", 409}, {"raw_body", "closed"}}, "解析セッションのキャンセルに失敗しました (HTTP 409)"},
        {kRefund, {{"drop_connection", true}}, "HTTP request failed: 解析セッションのキャンセルに失敗しました: error sending request for url ("},
        {kFinish, {{"status", 401}, {"body", {{"error", {{"code", "TOKEN_EXPIRED"}, {"message", "x"}}}}}}, "認証期限切れ"},
        {kRefund, {{"status", 401}, {"body", {{"error", {{"code", "TOKEN_INVALID"}, {"message", "x"}}}}}}, "認証期限切れ"},
        {kRefund, {{"status", 401}, {"raw_body", "TOKEN_INVALID"}}, "解析セッションのキャンセルに失敗しました (HTTP 401)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        json script = c.script;
        script["path"] = c.path;
        standin.script(script);
        // No session as_1 was ever opened; the scripted reply comes back whatever the id. The path
        // is turned into a string so that the text is compared and not the pointers.
        auto closed = std::string(c.path) == kFinish ? finish_analysis_session(env(), "as_1")
                                                     : refund_analysis_session(env(), "as_1");
        ASSERT_FALSE(closed);
        // Only as much of the message as the expected text is compared, so the dropped connections
        // can end at the opening bracket, before the URL.
        EXPECT_EQ(closed.message().substr(0, c.expected.size()), c.expected);
    }
    // An unknown session goes out unchanged; the web API decides.
    EXPECT_EQ(finish_analysis_session(env(), "").message(), "解析セッションの完了に失敗しました (HTTP 404)");
}

TEST_F(SessionCommandsTest, TheBaseUrlIsUsedExactlyAsResolved) {
    // The path is appended as it is, so a base ending in a slash gives two slashes. What the
    // service makes of that path does not matter here, only what was sent.
    auto started = start_analysis_session(env(standin.base_url() + "/"), 2);
    EXPECT_EQ(standin.requests().at(0)["path"], "//api/analyze/start");
    (void)started;

    for (const std::string base : {"", "http://example.com", "file:///etc"}) {
        auto refused = start_analysis_session(env(base), 2);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.message().rfind("解析セッションの開始に失敗しました: builder error", 0), 0u) << refused.message();
    }
    EXPECT_EQ(session_requests(), 0) << "the slashed path is counted apart";
}

TEST_F(SessionCommandsTest, AStalledServerHitsTheTimeLimit) {
    // The delay of 3000 ms outlasts both limits set below, 2 s and 400 ms, so the call gives up
    // before the reply. The message is the same as for a dropped connection.
    standin.script({{"path", kStart}, {"delay_ms", 3000}});
    SessionEnvironment impatient{tokens, [this] { return standin.base_url(); },
                                 RequestLimits{std::chrono::seconds(2), std::chrono::milliseconds(400)}};
    auto started = start_analysis_session(impatient, 2);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.message(),
              "HTTP request failed: 解析セッションの開始に失敗しました: error sending request for url (" +
                  standin.base_url() + kStart + ")");
}

}  // namespace

// GoogleTest finds this printer through the namespace of its argument, and that lookup does not
// see into an unnamed namespace. This is why the unnamed namespace is closed before it and opened
// again after it. Without the printer a failed comparison would show raw bytes.
void PrintTo(const PendingRefund& refund, std::ostream* out) {
    *out << refund.session_id << " of " << refund.account.value_or("no account");
}

namespace {

// Adds a session database to the fixture. A call made with env() writes nothing down, one made
// with keeping() does, so a test can choose which steps leave rows.
class KeptCancelsTest : public SessionCommandsTest {
protected:
    void SetUp() override {
        // The base has to run first, but its token is replaced at once: sign_in issues another and
        // also writes the account row that the kept cancels are matched against.
        SessionCommandsTest::SetUp();
        sign_in("a@example.com");
    }
    SessionEnvironment keeping() {
        SessionEnvironment e = env();
        e.pending_refunds = folder.path() / "auth.db";
        return e;
    }
    // As the sign-in does: the token, and the account in the database.
    void sign_in(const std::string& email) {
        // Token and account row change in one step. With only one of them changed, cancels would
        // be picked for one account and sent with the sign-in of another.
        tokens.token = standin.issue_token(email);
        auto db = open_session_db(folder.path() / "auth.db");
        ASSERT_TRUE(save_session_row(*db, {email, "2025-01-01T00:00:00+00:00"}));
    }
    // Opens the file anew for each look, so it shows what the calls really stored. The rows come
    // oldest first, and some tests compare that order.
    std::vector<PendingRefund> kept_refunds() {
        auto db = open_session_db(folder.path() / "auth.db");
        return *load_pending_refunds(*db);
    }
    std::vector<std::string> kept() {
        std::vector<std::string> ids;
        for (const PendingRefund& refund : kept_refunds()) ids.push_back(refund.session_id);
        return ids;
    }
    // Writes a row directly, as if an earlier run had left it. The time kept_at sets the order of
    // sending, so tests with several rows give each its own.
    void keep(const PendingRefund& refund, const std::string& kept_at = "2025-01-02T00:00:00+00:00") {
        auto db = open_session_db(folder.path() / "auth.db");
        ASSERT_TRUE(keep_pending_refund(*db, refund, kept_at));
    }
    void forget_all() {
        auto db = open_session_db(folder.path() / "auth.db");
        // The list is copied into a variable because the Result it comes from ends with this
        // statement; a loop straight over it could walk a list that is already gone.
        const std::vector<PendingRefund> kept = *load_pending_refunds(*db);
        for (const PendingRefund& refund : kept) ASSERT_TRUE(drop_pending_refund(*db, refund.session_id));
    }
    // Opens the session without a database, so the service knows it but no row exists. The tests
    // that then keep it by hand expect it to be sent, so such a start must not count it among the
    // open sessions of this run, which are held back.
    std::string opened() { return start_analysis_session(env(), 1)->session_id; }
    std::string status_of(const std::string& session_id) {
        // The reply needs a name to live through the loop, since the loop only refers to a part of
        // it. An id that is not listed gives an empty status.
        const json listed = standin.get("/__standin/sessions");
        for (const auto& session : listed["sessions"]) {
            if (session["session_id"] == session_id) return session["status"];
        }
        return "";
    }

    testing::TempFolder folder;
};

// How the service answers a cancel, and whether the cancel is kept to be
// sent again: whatever it did not take and may take later, from this
// account's sign-in or a later one of the same account.
struct RefundReply {
    const char* name;
    json script;  // the stand-in's reply; empty: as usual, taken
    bool kept;
};
// 400, 404 and 409 are final answers, so the row goes. 401, 403, 429, 500 and a lost connection
// may turn out differently later, so the row stays.
const RefundReply kRefundReplies[] = {
    {"taken", {}, false},
    {"a bad request", {{"status", 400}, {"raw_body", ""}}, false},
    {"a lapsed sign-in", {{"status", 401}, {"raw_body", ""}}, true},
    {"not for this sign-in", {{"status", 403}, {"raw_body", ""}}, true},
    {"no such session", {{"status", 404}, {"raw_body", ""}}, false},
    {"a closed session", {{"status", 409}, {"raw_body", "closed"}}, false},
    {"too many requests", {{"status", 429}, {"raw_body", ""}}, true},
    {"a server fault", {{"status", 500}, {"raw_body", ""}}, true},
    {"a dropped connection", {{"drop_connection", true}}, true},
};

void script_refund(const Standin& standin, const RefundReply& reply) {
    if (reply.script.empty()) return;
    json script = reply.script;
    script["path"] = kRefund;
    standin.script(script);
}

TEST_F(KeptCancelsTest, ACancelTheServiceDidNotGetIsKeptForTheAccountAndOneItAnsweredIsNot) {
    for (const RefundReply& reply : kRefundReplies) {
        SCOPED_TRACE(reply.name);
        forget_all();
        const std::string session_id = opened();
        script_refund(standin, reply);
        auto refunded = refund_analysis_session(keeping(), session_id);
        // Keeping a cancel does not turn it into a success: the caller still gets the failure,
        // also when the row will be sent again.
        EXPECT_EQ(bool(refunded), reply.script.empty());
        const std::vector<PendingRefund> expected = {{session_id, "a@example.com"}};
        EXPECT_EQ(kept_refunds(), reply.kept ? expected : std::vector<PendingRefund>{});
    }
}

// A kept cancel goes with its own account's sign-in and no other: another
// account's sign-in sends nothing and leaves it as it is.
TEST_F(KeptCancelsTest, AKeptCancelIsSentOnlyWithTheSignInOfItsAccount) {
    for (const RefundReply& reply : kRefundReplies) {
        for (const bool same_account : {true, false}) {
            SCOPED_TRACE(std::string(reply.name) + (same_account ? ", same account" : ", another account"));
            forget_all();
            // The account has to be set back on every pass, because the pass before may have ended
            // signed in as the other one, and the session must be opened by its own account.
            sign_in("a@example.com");
            const std::string session_id = opened();
            keep({session_id, "a@example.com"});
            if (!same_account) sign_in("b@example.com");
            // For the other account no cancel goes out, so a scripted reply would stay queued and
            // answer a cancel of a later pass.
            if (same_account) script_refund(standin, reply);
            const int refunds = standin.count(kRefund);
            send_pending_refunds(keeping());
            EXPECT_EQ(standin.count(kRefund) - refunds, same_account ? 1 : 0);
            const bool stays = !same_account || reply.kept;
            const std::vector<PendingRefund> expected = {{session_id, "a@example.com"}};
            EXPECT_EQ(kept_refunds(), stays ? expected : std::vector<PendingRefund>{});
            // A scripted reply takes the place of the real handling, so the service still has the
            // session open even after a 404 or 409. Only an unscripted cancel from the right
            // account closes it.
            EXPECT_EQ(status_of(session_id), same_account && reply.script.empty() ? "refunded" : "open");
        }
    }
}

// One the sign-in may not send stands in no one's way; one an earlier
// version kept, naming no account, goes with whoever is signed in.
TEST_F(KeptCancelsTest, ACancelTheSignInMayNotSendLeavesTheNextOnesToGo) {
    const std::string forbidden = opened(), old = opened(), own = opened();
    keep({forbidden, "a@example.com"}, "2025-01-01T00:00:00+00:00");
    keep({old, std::nullopt}, "2025-01-02T00:00:00+00:00");
    keep({own, "a@example.com"}, "2025-01-03T00:00:00+00:00");
    // The one scripted 403 meets the oldest row, which is the forbidden one because of the times
    // given above. The run then has to go on to the other two, where a lost connection would have
    // ended it.
    standin.script({{"path", kRefund}, {"status", 403}, {"raw_body", ""}});
    send_pending_refunds(keeping());
    EXPECT_EQ(kept(), std::vector<std::string>{forbidden});
    EXPECT_EQ(status_of(old), "refunded");
    EXPECT_EQ(status_of(own), "refunded");
}

TEST_F(KeptCancelsTest, ACancelNoConnectionTookIsKeptToo) {
    const std::string session_id = opened();
    SessionEnvironment unreachable = keeping();
    // Only the address changes; the database stays the same. Nothing is expected to listen on port
    // 1, so the connection fails at once and the service never hears of the cancel.
    unreachable.base_url = [] { return std::string("http://127.0.0.1:1"); };
    EXPECT_FALSE(refund_analysis_session(unreachable, session_id));
    EXPECT_EQ(kept(), std::vector<std::string>{session_id});
    EXPECT_EQ(status_of(session_id), "open");
}

TEST_F(KeptCancelsTest, KeptCancelsGoOnceWhenTheServiceAnswersAgain) {
    const std::string first = opened(), second = opened();
    SessionEnvironment unreachable = keeping();
    unreachable.base_url = [] { return std::string("http://127.0.0.1:1"); };
    ASSERT_FALSE(refund_analysis_session(unreachable, first));
    ASSERT_FALSE(refund_analysis_session(unreachable, second));

    // At the next start, while the service still drops the first one: nothing is forgotten.
    standin.script({{"path", kRefund}, {"drop_connection", true}});
    // The script drops one connection only. The run stops there, so the second cancel is not
    // tried, although the service would have taken it.
    send_pending_refunds(keeping());
    EXPECT_EQ(kept(), (std::vector<std::string>{first, second}));

    // The next call the service takes sends both, once; the session it
    // opened stays written down while its run goes on.
    const int refunds = standin.count(kRefund);
    // The default run_later runs its task in place, so both kept cancels have been sent when this
    // call returns and can be checked directly.
    auto started = start_analysis_session(keeping(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(kept(), std::vector<std::string>{started->session_id});
    EXPECT_EQ(status_of(first), "refunded");
    EXPECT_EQ(status_of(second), "refunded");
    // Neither this run nor the one after the accepted finish may add a cancel. The first two rows
    // are gone, and the third belongs to a session still open in this process, so the count stays
    // at 2.
    send_pending_refunds(keeping());
    ASSERT_TRUE(finish_analysis_session(keeping(), opened()));
    EXPECT_EQ(standin.count(kRefund) - refunds, 2);
}

// A session is written down from its start, for the account that opened
// it, until its run finishes or cancels it; a cancel the service did not
// get stays, as any kept cancel.
TEST_F(KeptCancelsTest, AStartedSessionIsWrittenDownUntilItsRunClosesIt) {
    struct Case {
        const char* name;
        const char* path;
        json script;  // empty: as usual
        bool stays;
    };
    // A row left behind is later sent as a cancel. A finish therefore drops it even when the
    // service did not get the call, or the minutes of a completed analysis would be given back. A
    // cancel that failed for now keeps its row, so that it can be repeated.
    const Case cases[] = {
        {"finished", kFinish, {}, false},
        {"a finish the service did not get: the manual is made", kFinish, {{"drop_connection", true}}, false},
        {"cancelled", kRefund, {}, false},
        {"a cancel of a closed session", kRefund, {{"status", 409}, {"raw_body", ""}}, false},
        {"a cancel the service did not get", kRefund, {{"drop_connection", true}}, true},
        {"a cancel with a lapsed sign-in", kRefund, {{"status", 401}, {"raw_body", ""}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_all();
        // Each case plays a run of its own instead of using the set shared by the process. The
        // environment only points to it, so it is declared first and outlives the environment.
        OpenSessions run;
        SessionEnvironment app = keeping();
        app.open_sessions = &run;
        auto started = start_analysis_session(app, 1);
        ASSERT_TRUE(started) << started.message();
        const std::vector<PendingRefund> written = {{started->session_id, "a@example.com"}};
        EXPECT_EQ(kept_refunds(), written);
        if (!c.script.empty()) {
            json script = c.script;
            script["path"] = c.path;
            standin.script(script);
        }
        if (std::string(c.path) == kFinish) {
            (void)finish_analysis_session(app, started->session_id);
        } else {
            (void)refund_analysis_session(app, started->session_id);
        }
        EXPECT_EQ(kept_refunds(), c.stays ? written : std::vector<PendingRefund>{});
        // The id leaves the open set even when the cancel failed. If it stayed, the kept row would
        // be passed over for as long as this run goes on.
        EXPECT_FALSE(run.contains(started->session_id));
    }
}

// The app is killed while its session is open: the next run cancels it,
// once, with the sign-in of its own account; the run that opened it never
// does while it goes on.
TEST_F(KeptCancelsTest, ASessionAKilledRunLeftOpenIsCancelledAtTheNextStart) {
    // Two sets of open sessions on one database stand for two runs of the app inside one test
    // process.
    OpenSessions killed;
    SessionEnvironment first = keeping();
    first.open_sessions = &killed;
    auto started = start_analysis_session(first, 1);
    ASSERT_TRUE(started);
    const std::string session_id = started->session_id;
    const int refunds = standin.count(kRefund);
    // The account matches and the service would accept, so the open set of this run is the only
    // thing that holds the cancel back.
    send_pending_refunds(first);
    EXPECT_EQ(standin.count(kRefund), refunds);
    EXPECT_EQ(status_of(session_id), "open");

    OpenSessions next;
    SessionEnvironment second = keeping();
    second.open_sessions = &next;
    // The environment was built before this sign-in but refers to the same token store and
    // database, so it acts for the new account. The row belongs to the first account and has to
    // wait.
    sign_in("b@example.com");
    send_pending_refunds(second);
    EXPECT_EQ(standin.count(kRefund), refunds);
    EXPECT_EQ(kept(), std::vector<std::string>{session_id});

    sign_in("a@example.com");
    send_pending_refunds(second);
    // The second call finds no row, as the first one dropped it once the service had taken the
    // cancel. The count therefore rises by one and not by two.
    send_pending_refunds(second);
    EXPECT_EQ(standin.count(kRefund), refunds + 1);
    EXPECT_EQ(status_of(session_id), "refunded");
    EXPECT_EQ(kept(), std::vector<std::string>{});
}

TEST_F(KeptCancelsTest, AKeptCancelTheServiceRefusesForGoodIsForgotten) {
    keep({"as_unknown", "a@example.com"}, "2025-01-01T00:00:00+00:00");
    const std::string session_id = opened();
    keep({session_id, "a@example.com"}, "2025-01-02T00:00:00+00:00");
    send_pending_refunds(keeping());
    EXPECT_EQ(kept(), std::vector<std::string>{});
    EXPECT_EQ(status_of(session_id), "refunded");
}

// The stand-in keeps its sign-ins as the service does: a token it issued
// still opens a session after it restarted on the same state file, and
// sessions it opened before can still be closed. The file is the owner's
// alone.
TEST(StandinRestart, TwoRunsOneToken) {
    testing::TempFolder folder;
    const auto file = folder.path() / "state" / "standin.json";
    ScriptedTokenStore tokens;
    std::string opened;
    {
        Standin first(file);
        tokens.token = first.issue_token("a@example.com");
        SessionEnvironment env{tokens, [&] { return first.base_url(); }};
        auto started = start_analysis_session(env, 1);
        ASSERT_TRUE(started) << started.message();
        opened = started->session_id;
    }
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions: 0600 lets only the owner
    // read and write, and 0700 on the folder lets only the owner enter.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    Standin second(file);
    SessionEnvironment env{tokens, [&] { return second.base_url(); }};
    auto started = start_analysis_session(env, 1);
    ASSERT_TRUE(started) << started.message();
    // Session and token both come from the first run, so the cancel works only if the second one
    // read both back from the file.
    EXPECT_TRUE(refund_analysis_session(env, opened));
    EXPECT_TRUE(finish_analysis_session(env, started->session_id));

    // A stand-in on a state file of its own knows none of it.
    Standin other;
    SessionEnvironment elsewhere{tokens, [&] { return other.base_url(); }};
    EXPECT_EQ(start_analysis_session(elsewhere, 1).message(), "認証期限切れ");
}

TEST(ResolveApiBaseUrl, TakesTheVariableUnchangedElseTheBuiltInAddress) {
    struct Case {
        const char* value;  // nullptr: unset
        std::string expected;
    };
    // A variable that is set but empty is taken as it is and does not fall back, and the spaces
    // around a value stay. The byte 0xFF cannot occur in UTF-8, so that value is dropped for the
    // built-in address.
    const Case cases[] = {
        {nullptr, builtin_api_base_url()},
        {"", ""},
        {" http://127.0.0.1:5/ ", " http://127.0.0.1:5/ "},
        {"https://api.example.com\xFF", builtin_api_base_url()},  // not valid UTF-8
    };
    for (const auto& c : cases) {
        if (c.value) setenv(kApiUrlVariable, c.value, 1);
        else unsetenv(kApiUrlVariable);
        // The variable is read at each call. A value remembered from the first pass would fail the
        // second.
        EXPECT_EQ(resolve_api_base_url(), c.expected);
    }
    // The variable belongs to the whole process, so the last case must not reach tests that run
    // after this one.
    unsetenv(kApiUrlVariable);
    EXPECT_EQ(builtin_api_base_url().rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace qv::account

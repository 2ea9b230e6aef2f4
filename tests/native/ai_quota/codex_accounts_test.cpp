// The Codex account reader over fixture homes: the login and its token's claims, the
// remembered workspaces, the newest rate limits and the window's tokens.
#include <gtest/gtest.h>

#include <limits>

#include "account_fixture.hpp"
#include "ai_monitor/sqlite_fixture.hpp"
#include "ai_quota/accounts/codex_accounts.hpp"
#include "common/base64.hpp"
#include "support/tool_home_variable.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace mizzlet::quota_test;
using nlohmann::json;
using test_support::QuotaHome;
using test_support::Variable;

namespace {

std::string base64url(std::string_view bytes) {
    std::string text = common::base64_encode(bytes);
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::string id_token(const json& claims) {
    return base64url(R"({"alg":"RS256","typ":"JWT"})") + "." + base64url(claims.dump()) + ".c2lnbmF0dXJl";
}

json claims(std::string email, std::string plan, json organizations = json::array()) {
    json c = {{"email", email}, {"iss", "https://auth.example"}};
    c[std::string(kOpenAiAuthClaim)] = {
        {"chatgpt_plan_type", plan}, {"chatgpt_account_id", "acct-from-claims"}, {"organizations", organizations}};
    return c;
}

void write_auth(const QuotaHome& home, const json& auth) {
    write_file(home.path() / ".codex" / "auth.json", auth.dump());
}

json login(const json& token_claims, std::string account_id = "acct-1") {
    return {{"auth_mode", "chatgpt"},
            {"OPENAI_API_KEY", nullptr},
            {"tokens",
             {{"id_token", id_token(token_claims)},
              {"access_token", "ACCESS-SECRET"},
              {"refresh_token", "REFRESH-SECRET"},
              {"account_id", account_id}}},
            {"last_refresh", "2025-06-01T00:00:00Z"}};
}

json rate_line(std::uint64_t at_ms, json limits) {
    return {{"timestamp", iso(at_ms)},
            {"type", "event_msg"},
            {"payload", {{"type", "token_count"}, {"info", nullptr}, {"rate_limits", std::move(limits)}}}};
}

json window(double used, std::uint64_t minutes, std::uint64_t resets_at_s) {
    return {{"used_percent", used}, {"window_minutes", minutes}, {"resets_at", resets_at_s}};
}

fs::path session(const QuotaHome& home, const std::string& name) {
    return home.path() / ".codex" / "sessions" / "2025" / "06" / "15" / name;
}

void add_workspaces(const QuotaHome& home, std::initializer_list<std::pair<std::string, json>> rows) {
    ai_monitor_test::SqliteFixture db(home.path() / ".codex" / ".codex-global-state.sqlite");
    db.exec("CREATE TABLE settings (key TEXT, value TEXT)");
    for (const auto& [key, value] : rows)
        db.run("INSERT INTO settings VALUES (?1, ?2)",
               {key, value.is_string() ? value.get<std::string>() : value.dump()});
}

json workspace(std::string title, std::uint64_t fetched) {
    return {{"response", {{"title", title}, {"models", json::array()}}}, {"fetchedAt", fetched}};
}

}  // namespace

TEST(QuotaCodexAccounts, AuthFileAndClaims) {
    auto plain = read_codex_auth_file(R"({"auth_mode":"chatgpt","tokens":null,"extra":{"nested":[1,{"x":2}]}})");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->auth_mode, "chatgpt");
    EXPECT_FALSE(plain->tokens.has_value());
    EXPECT_FALSE(read_codex_auth_file(R"({"tokens":{"id_token":5}})").has_value());
    EXPECT_FALSE(read_codex_auth_file(R"({"auth_mode":"a","auth_mode":"b"})").has_value());
    // A repeated credential, dropped unread, still makes the file unreadable.
    EXPECT_FALSE(read_codex_auth_file(R"({"tokens":{"access_token":"a","access_token":"b"}})").has_value());
    auto listed = read_codex_auth_file(R"(["apikey",{"account_id":"x","refresh_token":"r"}])");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->tokens->account_id, "x");

    auto token = id_token(claims("me@example.com", "pro"));
    auto read = read_id_token_claims(token);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->email, "me@example.com");
    EXPECT_EQ(read->auth->chatgpt_plan_type, "pro");
    EXPECT_FALSE(read_id_token_claims("no-dots-here").has_value());
    // "=" at the end of the payload is taken off before decoding.
    const std::string payload = base64url(R"({"email":"a@b.c"})");
    EXPECT_EQ(read_id_token_claims("h." + payload + "==.s")->email, "a@b.c");
    EXPECT_FALSE(read_id_token_claims("h." + payload + "+.s").has_value());
    // One bad member of the auth claim loses the whole claims record, the address with it.
    json broken = claims("me@example.com", "pro");
    broken[std::string(kOpenAiAuthClaim)]["organizations"] = nullptr;
    EXPECT_FALSE(read_id_token_claims(id_token(broken)).has_value());

    EXPECT_EQ(decode_base64url("YWJj"), "abc");
    EXPECT_EQ(decode_base64url("YWI"), "ab");
    EXPECT_EQ(decode_base64url("_-8"), "\xff\xef");
    EXPECT_FALSE(decode_base64url("YWJ").has_value());  // unused bits set
    EXPECT_FALSE(decode_base64url("Y").has_value());
}

TEST(QuotaCodexAccounts, RateWindows) {
    struct Case {
        const char* value;
        bool present;
        const char* label;
        double remaining;
        std::uint64_t reset_ms;
        std::uint64_t minutes;
    } cases[] = {
        {R"({"used_percent":120})", true, "主窗", 0, 0, 0},
        {R"({"used_percent":-5})", true, "主窗", 100, 0, 0},
        {R"({"used_percent":25.5,"window_minutes":300,"resets_at":1700000000})", true, "5h 窗", 74.5, 1'700'000'000'000,
         300},
        {R"({"used_percent":0,"resets_at":1700000000000})", true, "主窗", 100, 1'700'000'000'000, 0},
        {R"({"used_percent":0,"resets_at":10000000000})", true, "主窗", 100, 10'000'000'000'000, 0},
        {R"({"used_percent":0,"resets_at":10000000001})", true, "主窗", 100, 10'000'000'001, 0},
        {R"({"used_percent":0,"resets_at":1.7e9})", true, "主窗", 100, 0, 0},
        {R"({"used_percent":0,"window_minutes":30})", true, "1h 窗", 100, 0, 30},
        {R"({"used_percent":0,"window_minutes":59})", true, "1h 窗", 100, 0, 59},
        {R"({"used_percent":0,"window_minutes":360})", true, "6h 窗", 100, 0, 360},
        {R"({"used_percent":0,"window_minutes":361})", true, "24h 窗", 100, 0, 361},
        {R"({"used_percent":0,"window_minutes":1500})", true, "24h 窗", 100, 0, 1500},
        {R"({"used_percent":0,"window_minutes":1501})", true, "25h 窗", 100, 0, 1501},
        {R"({"used_percent":0,"window_minutes":7199})", true, "119h 窗", 100, 0, 7199},
        {R"({"used_percent":0,"window_minutes":7200})", true, "5天窗", 100, 0, 7200},
        {R"({"used_percent":0,"window_minutes":10080})", true, "7天窗", 100, 0, 10080},
        {R"({"used_percent":0,"window_minutes":0})", true, "主窗", 100, 0, 0},
        {R"({"used_percent":0,"window_minutes":-3})", true, "主窗", 100, 0, 0},
        {R"({"resets_at":100})", false, "", 0, 0, 0},
        {R"({"used_percent":"5"})", false, "", 0, 0, 0},
        {R"(null)", false, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string line =
            std::string(R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":)") + c.value +
            "}}}";
        ai_monitor::JsonLine json;
        ASSERT_TRUE(json.parse(line)) << line;
        const auto limits = ai_monitor::codex_rate_limits_of(json);
        ASSERT_EQ(limits.has_value(), c.present) << c.value;
        if (!limits) continue;
        const auto w = codex_rate_window(*limits->primary, "主窗");
        EXPECT_EQ(w.label, c.label) << c.value;
        EXPECT_DOUBLE_EQ(w.remaining_pct, c.remaining) << c.value;
        EXPECT_EQ(w.reset_at_ms, c.reset_ms) << c.value;
        EXPECT_EQ(w.window_minutes, c.minutes) << c.value;
    }
}

TEST(QuotaCodexAccounts, WorkspacesKeepTheNewestFetchPerAccount) {
    std::vector<CodexWorkspace> sorted = {{"a", "", 5}, {"b", "", 9}, {"c", "", 5}, {"d", "", 0}};
    sort_codex_workspaces(sorted);
    EXPECT_EQ(sorted, (std::vector<CodexWorkspace>{{"b", "", 9}, {"a", "", 5}, {"c", "", 5}, {"d", "", 0}}));

    QuotaHome home;
    add_workspaces(home, {{"chatgpt-work-models-v1/acct-a", workspace("Alpha", 10)},
                          {"chatgpt-work-models-v1/acct-b", workspace("Beta", 7)},
                          {"chatgpt-work-models-v1/acct-a", workspace("Alpha newer", 20)},
                          {"chatgpt-work-models-v1/acct-b", workspace("Beta same", 7)},
                          {"chatgpt-work-models-v1/acct-c", json("not json")},
                          {"chatgpt-work-models-v1/acct-d", workspace("", 3)},
                          {"chatgpt-work-models-v1/acct-e", json{{"response", "x"}, {"fetchedAt", -1}}},
                          {"chatgpt-work-models-v1", workspace("no slash", 1)},
                          {"other/acct-f", workspace("Other", 1)}});
    auto read = read_codex_workspaces(home.path() / ".codex" / ".codex-global-state.sqlite");
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0], (CodexWorkspace{"acct-a", "Alpha newer", 20}));
    EXPECT_EQ(read[1], (CodexWorkspace{"acct-b", "Beta", 7}));  // a tie keeps the first
    EXPECT_EQ(read[2], (CodexWorkspace{"acct-c", "ChatGPT", 0}));
    EXPECT_EQ(read[3], (CodexWorkspace{"acct-d", "", 3}));
    EXPECT_EQ(read[4], (CodexWorkspace{"acct-e", "ChatGPT", 0}));
    EXPECT_TRUE(read_codex_workspaces(home.path() / "missing.sqlite").empty());
    EXPECT_FALSE(fs::exists(home.path() / "missing.sqlite"));
}

TEST(QuotaCodexAccounts, TheCurrentAccountWithItsLiveRateLimits) {
    QuotaHome home;
    const std::uint64_t reset_s = (kNow + 2 * kHour) / 1000, weekly_s = (kNow + 3 * kDay) / 1000;
    write_auth(home, login(claims("dev@example.com", "plus",
                                  json::array({{{"is_default", false}, {"title", "Other"}},
                                               {{"is_default", true}, {"title", "Team Rocket"}}}))));
    add_workspaces(home, {{"chatgpt-work-models-v1/acct-1", workspace("Rocket", 300)},
                          {"chatgpt-work-models-v1/acct-old", workspace("Personal", 100)},
                          {"chatgpt-work-models-v1/acct-older-workspace", workspace("Side", 200)}});
    // The newest log with rate limits: two records, the later one wins.
    write_file(session(home, "rollout-new.jsonl"),
               jsonl({rate_line(kNow - 30 * kMinute, {{"primary", window(10, 300, reset_s)}, {"plan_type", "plus"}}),
                      rate_line(kNow - 10 * kMinute, {{"primary", window(25, 300, reset_s)},
                                                      {"secondary", window(60, 10080, weekly_s)},
                                                      {"plan_type", "plus"}}),
                      rate_line(kNow - 20 * kMinute, {{"primary", window(90, 300, reset_s)}})}),
               kNow - 5 * kMinute);
    write_file(session(home, "rollout-old.jsonl"),
               jsonl({rate_line(kNow - kHour, {{"primary", window(99, 300, reset_s)}})}), kNow - kHour);

    auto found = read_codex_account(input_for(home.path()));
    ASSERT_EQ(found.shown.size(), 1u);
    const QuotaItem& item = found.shown[0];
    EXPECT_EQ(item.id, "codex::acct-1");
    EXPECT_EQ(item.account_id, "acct-1");
    EXPECT_EQ(item.account_label, "dev@example.com · Team Rocket");
    EXPECT_TRUE(item.is_active);
    EXPECT_EQ(item.plan, "Plus · 5h 窗");
    EXPECT_DOUBLE_EQ(item.remaining_pct, 75);
    EXPECT_TRUE(item.quota_known);
    EXPECT_TRUE(item.auto_reset);
    EXPECT_EQ(item.cycle, "5h");
    EXPECT_EQ(item.window_label, "5h 窗");
    EXPECT_EQ(item.reset_at_ms, reset_s * 1000);
    ASSERT_TRUE(item.secondary_window.has_value());
    EXPECT_EQ(item.secondary_window->label, "7天窗");
    EXPECT_DOUBLE_EQ(item.secondary_window->remaining_pct, 40);
    EXPECT_EQ(item.source, "local-live");
    EXPECT_EQ(item.note, "来自本地会话 rate_limits 实测");
    EXPECT_EQ(item.last_seen_ms, kNow - 10 * kMinute);
    EXPECT_EQ(item.extra_accounts_count, 2u);
    EXPECT_EQ(item.data_origin, "local-jsonl");
    // Nothing of the tokens travels with the item.
    const std::string everything = json{item.account_label, item.plan, item.note, item.account_id}.dump();
    EXPECT_EQ(everything.find("SECRET"), std::string::npos);

    // The other workspaces, numbered by fetch time from #2; the current one keeps its number.
    ASSERT_EQ(found.candidates.size(), 2u);
    EXPECT_EQ(found.candidates[0].id, "codex::acct-older-workspace");
    EXPECT_EQ(found.candidates[0].account_label, "Codex 历史号 #3 (acct-old)");
    EXPECT_EQ(found.candidates[0].plan, "Side · 历史登录");
    EXPECT_EQ(found.candidates[0].last_seen_ms, 200u);
    EXPECT_EQ(found.candidates[1].account_label, "Codex 历史号 #4 (acct-old)");
    EXPECT_EQ(found.candidates[1].window_label, "待切回");
    EXPECT_FALSE(found.candidates[1].is_active);
}

TEST(QuotaCodexAccounts, LoginsAndRateRecordsOfEveryShape) {
    const std::uint64_t ahead_s = (kNow + kHour) / 1000, weekly_s = (kNow + 2 * kDay) / 1000;
    struct Case {
        const char* name;
        std::optional<json> auth;
        std::vector<json> newest_log;  // lines of the newest log
        std::vector<json> older_log;
        const char* id;
        const char* label;
        const char* plan;
        const char* window_label;
        const char* cycle;
        double remaining;
        bool known;
        bool secondary;
    } cases[] = {
        {"personal organisation: the address alone",
         login(claims("solo@example.com", "pro", json::array({{{"is_default", true}, {"title", "Personal"}}}))),
         {},
         {},
         "codex::acct-1",
         "solo@example.com",
         "Pro · 5h 窗",
         "5h 窗",
         "5h",
         0,
         false,
         false},
        {"no address: the title alone, Personal included",
         login(json{{std::string(kOpenAiAuthClaim),
                     {{"organizations", json::array({{{"is_default", true}, {"title", "Personal"}}})}}}}),
         {},
         {},
         "codex::acct-1",
         "Personal",
         "chatgpt",
         "5h 窗",
         "5h",
         0,
         false,
         false},
        {"no account id in the tokens: the claims' one",
         login(claims("a@example.com", ""), ""),
         {},
         {},
         "codex::acct-from-claims",
         "a@example.com",
         "chatgpt",
         "5h 窗",
         "5h",
         0,
         false,
         false},
        {"no login, one log with rate limits: an account without an id",
         std::nullopt,
         {rate_line(kNow - kMinute, {{"primary", window(30, 300, ahead_s)}})},
         {},
         "codex",
         "",
         "Codex 本地",
         "5h 窗",
         "5h",
         70,
         true,
         false},
        {"a weekly primary with a null secondary",
         login(claims("w@example.com", "team")),
         {rate_line(kNow - kMinute,
                    {{"primary", window(40, 10080, weekly_s)}, {"secondary", nullptr}, {"plan_type", "team"}})},
         {},
         "codex::acct-1",
         "w@example.com",
         "Team · 7天窗",
         "7天窗",
         "weekly",
         60,
         true,
         false},
        {"only a secondary: it takes the primary's place",
         login(claims("s@example.com", "plus")),
         {rate_line(kNow - kMinute, {{"primary", nullptr}, {"secondary", window(20, 1440, weekly_s)}})},
         {},
         "codex::acct-1",
         "s@example.com",
         "Plus · 24h 窗",
         "24h 窗",
         "daily",
         80,
         true,
         false},
        {"the newest log's limits are all null: the next log counts",
         login(claims("n@example.com", "plus")),
         {json{{"timestamp", iso(kNow)},
               {"type", "event_msg"},
               {"payload", {{"type", "token_count"}, {"rate_limits", nullptr}}}}},
         {rate_line(kNow - kHour, {{"primary", window(50, 300, ahead_s)}, {"secondary", window(5, 10080, weekly_s)}})},
         "codex::acct-1",
         "n@example.com",
         "Plus · 5h 窗",
         "5h 窗",
         "5h",
         50,
         true,
         true},
        {"a window that already reset: full, no reset time",
         login(claims("r@example.com", "plus")),
         {rate_line(kNow - 6 * kHour, {{"primary", window(97, 300, (kNow - kHour) / 1000)}})},
         {},
         "codex::acct-1",
         "r@example.com",
         "Plus · 5h 窗",
         "5h 窗",
         "5h",
         100,
         true,
         false},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        fs::create_directories(home.path() / ".codex");
        if (c.auth) write_auth(home, *c.auth);
        std::string newest, older;
        for (const auto& line : c.newest_log) newest += line.dump() + "\n";
        for (const auto& line : c.older_log) older += line.dump() + "\n";
        if (!newest.empty()) write_file(session(home, "b.jsonl"), newest, kNow - kMinute);
        if (!older.empty()) write_file(session(home, "a.jsonl"), older, kNow - 2 * kHour);

        auto found = read_codex_account(input_for(home.path()));
        ASSERT_EQ(found.shown.size(), 1u) << c.name;
        const QuotaItem& item = found.shown[0];
        EXPECT_EQ(item.id, c.id) << c.name;
        EXPECT_EQ(item.account_label, c.label) << c.name;
        EXPECT_EQ(item.plan, c.plan) << c.name;
        EXPECT_EQ(item.window_label, c.window_label) << c.name;
        EXPECT_EQ(item.cycle, c.cycle) << c.name;
        EXPECT_DOUBLE_EQ(item.remaining_pct, c.remaining) << c.name;
        EXPECT_EQ(item.quota_known, c.known) << c.name;
        EXPECT_EQ(item.secondary_window.has_value(), c.secondary) << c.name;
        EXPECT_EQ(item.auto_reset, c.known && item.reset_at_ms != 0) << c.name;
        if (!c.known) {
            EXPECT_EQ(item.source, "local-obs") << c.name;
            EXPECT_EQ(item.last_seen_ms, kNow) << c.name;
        }
        if (c.known && c.remaining == 100) {
            EXPECT_EQ(item.reset_at_ms, 0u) << c.name;
            EXPECT_EQ(item.note, "上轮窗口已重置，下轮对话同步最新数据") << c.name;
        }
    }
}

TEST(QuotaCodexAccounts, NothingToGoBy) {
    QuotaHome home;
    EXPECT_TRUE(read_codex_account(input_for(home.path())).shown.empty());
    fs::create_directories(home.path() / ".codex" / "sessions");
    write_file(home.path() / ".codex" / "auth.json", "{ not json");
    auto found = read_codex_account(input_for(home.path()));
    EXPECT_TRUE(found.shown.empty());
    EXPECT_TRUE(found.candidates.empty());
}

TEST(QuotaCodexAccounts, WindowTokensCountEachResponseOnce) {
    QuotaHome home;
    write_auth(home, login(claims("t@example.com", "plus")));
    auto record = [](std::uint64_t at, const char* response, std::uint64_t input, std::uint64_t output) {
        return json{
            {"timestamp", iso(at)},
            {"type", "token_usage_record"},
            {"payload",
             {{"response_id", response},
              {"usage", {{"input_tokens", input}, {"output_tokens", output}, {"total_tokens", input + output}}}}}};
    };
    auto event = [](std::uint64_t at, std::uint64_t total) {
        return json{
            {"timestamp", iso(at)},
            {"type", "event_msg"},
            {"payload",
             {{"type", "token_count"},
              {"info",
               {{"last_token_usage", {{"input_tokens", total}, {"output_tokens", 0}, {"total_tokens", total}}}}}}}};
    };
    // Response A is written twice as it grows, and each response has its token-count event too:
    // read line by line that is 100 + 150 + 150 + 200 + 200 + 7000 tokens.
    write_file(session(home, "rollout-usage.jsonl"),
               jsonl({record(kNow - 2 * kHour, "resp-a", 80, 20), record(kNow - 2 * kHour, "resp-a", 120, 30),
                      event(kNow - 2 * kHour, 150), record(kNow - kHour, "resp-b", 150, 50), event(kNow - kHour, 200),
                      record(kNow - 6 * kHour, "resp-old", 6000, 1000)}),
               kNow - kHour);
    auto found = read_codex_account(input_for(home.path()));
    ASSERT_EQ(found.shown.size(), 1u);
    EXPECT_EQ(found.shown[0].used_window_tokens, 350u);
}

// Codex's folder is CODEX_HOME when that is set: the login, the rate limits and the window's
// tokens are read there, and nowhere else.
TEST(QuotaCodexAccounts, ReadWhereCodexKeepsItsFiles) {
    struct Case {
        const char* name;
        Variable variable;
        const char* named;  // the folder CODEX_HOME names, below the home folder
        const char* files;  // where Codex's files are, below the home folder
        bool found;
    } cases[] = {
        {"~/.codex", Variable::unset, "", ".codex", true},
        {"CODEX_HOME", Variable::absolute, "tools/codex", "tools/codex", true},
        {"CODEX_HOME naming a missing folder", Variable::absolute, "tools/gone", ".codex", false},
        {"a relative CODEX_HOME", Variable::relative, "tools/codex", "tools/codex", false},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        const fs::path dir = home.path() / c.files;
        write_file(dir / "auth.json", login(claims("me@example.com", "plus")).dump());
        const json spent = {{"timestamp", iso(kNow - kHour)},
                            {"type", "event_msg"},
                            {"payload",
                             {{"type", "token_count"},
                              {"info", {{"last_token_usage", {{"input_tokens", 7'000}, {"output_tokens", 3'000}}}}}}}};
        write_file(dir / "sessions/2025/06/15/rollout-a.jsonl",
                   jsonl({rate_line(kNow - kHour, {{"primary", window(25, 300, (kNow + kHour) / 1000)}}), spent}),
                   kNow - kHour);
        test_support::ScopedHomeVariable variable("CODEX_HOME", c.variable, home.path() / c.named);
        auto found = read_codex_account(input_for(home.path()));
        if (!c.found) {
            EXPECT_TRUE(found.shown.empty() && found.candidates.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(found.shown.size(), 1u) << c.name;
        EXPECT_EQ(found.shown[0].account_label, "me@example.com") << c.name;
        EXPECT_DOUBLE_EQ(found.shown[0].remaining_pct, 75) << c.name;
        EXPECT_EQ(found.shown[0].used_window_tokens, 10'000u) << c.name;
    }
}

namespace {

// A line of tool output, as a rollout holds many of, with nothing the account reader looks for.
std::string tool_output_lines(std::size_t count) {
    const json line = {{"timestamp", iso(kNow - kHour)},
                       {"type", "response_item"},
                       {"payload", {{"type", "function_call_output"}, {"output", std::string(4000, 'x')}}}};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line.dump() + "\n";
    return text;
}

}  // namespace

// Codex writes a rollout on while the board is asked every second or two: the reader goes on
// from where it stopped, so the whole program reads the log about once (the token parse once,
// this reader once), not once per refresh.
TEST(QuotaCodexAccounts, AGrowingRolloutIsReadAboutOnce) {
    QuotaHome home;
    const std::uint64_t ahead_s = (kNow + kHour) / 1000;
    const fs::path log = session(home, "rollout-growing.jsonl");
    write_file(log, tool_output_lines(256) + jsonl({rate_line(kNow - kHour, {{"primary", window(1, 300, ahead_s)}})}));
    const std::uint64_t before = bytes_read_so_far();
    for (int step = 2; step <= 13; ++step) {
        append_file(log, tool_output_lines(64) +
                             jsonl({rate_line(kNow - kHour + step, {{"primary", window(step, 300, ahead_s)}})}));
        auto found = read_codex_account(input_for(home.path()));
        ASSERT_EQ(found.shown.size(), 1u);
        EXPECT_DOUBLE_EQ(found.shown[0].remaining_pct, 100 - step) << "after append " << step;
    }
    const std::uint64_t read = bytes_read_so_far() - before;
    EXPECT_LT(read, 5 * fs::file_size(log) / 2) << read << " bytes read of a log of " << fs::file_size(log);
}

// A rollout without rate limits near its end (a login by API key writes "rate_limits":null) is
// still read about once by the whole reader: its rate lines come from the same reading as its
// tokens, whether it is shorter than the look a first reading takes at its end or longer, with
// or without a rate line far from its end.
TEST(QuotaCodexAccounts, AGrowingRolloutWithoutRecentRateLimitsIsReadAboutOnce) {
    const std::uint64_t ahead_s = (kNow + kHour) / 1000;
    const std::string no_limits =
        jsonl({json{{"timestamp", iso(kNow - kHour)},
                    {"type", "event_msg"},
                    {"payload",
                     {{"type", "token_count"},
                      {"info", {{"last_token_usage", {{"input_tokens", 10}, {"output_tokens", 5}}}}},
                      {"rate_limits", nullptr}}}}});
    struct Case {
        const char* name;
        std::size_t lines;  // of output before the appends, about 4 KB each
        double used;        // by a rate line at the log's start; 0: none
    } cases[] = {
        {"no rate line, shorter than a first look", 256, 0},
        {"no rate line, longer than a first look", 1'600, 0},
        {"a rate line far from the end", 1'600, 35},
    };
    for (const Case& c : cases) {
        QuotaHome home;
        write_auth(home, login(claims("a@example.com", "plus")));
        const fs::path log = session(home, "rollout-growing.jsonl");
        write_file(log,
                   (c.used > 0 ? jsonl({rate_line(kNow - kHour, {{"primary", window(c.used, 300, ahead_s)}})}) : "") +
                       tool_output_lines(c.lines));
        const std::uint64_t before = bytes_read_so_far();
        for (int step = 1; step <= 12; ++step) {
            append_file(log, tool_output_lines(16) + no_limits);
            auto found = read_codex_account(input_for(home.path()));
            ASSERT_EQ(found.shown.size(), 1u) << c.name;
            EXPECT_EQ(found.shown[0].quota_known, c.used > 0) << c.name << ", after append " << step;
            if (c.used > 0) {
                EXPECT_DOUBLE_EQ(found.shown[0].remaining_pct, 100 - c.used) << c.name;
            }
        }
        const std::uint64_t read = bytes_read_so_far() - before;
        EXPECT_LT(read, 6 * fs::file_size(log) / 5)
            << c.name << ": " << read << " bytes read of a log of " << fs::file_size(log);
    }
}

// Whatever happens to a log between two refreshes, the answer is the one a fresh reading of
// the log as it is now gives.
TEST(QuotaCodexAccounts, TheRateRecordOfALogAsItIsNow) {
    const std::uint64_t ahead_s = (kNow + kHour) / 1000;
    auto rate = [&](std::uint64_t at, double used) {
        return rate_line(at, {{"primary", window(used, 300, ahead_s)}}).dump() + "\n";
    };
    auto undated = [&](double used) {
        json line = rate_line(kNow, {{"primary", window(used, 300, ahead_s)}});
        line.erase("timestamp");
        return line.dump() + "\n";
    };
    using Act = std::function<void(const fs::path& newest, const fs::path& older)>;
    struct Step {
        Act act;
        std::optional<double> remaining;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a last line not yet ended waits until it ends",
         {{[&](auto& log, auto&) { write_file(log, rate(kNow - 30 * kMinute, 10)); }, 90},
          {[&](auto& log, auto&) {
               std::string line = rate(kNow - 10 * kMinute, 20);
               line.pop_back();
               append_file(log, line);
           },
           90},
          {[&](auto& log, auto&) { append_file(log, "\n"); }, 80}}},
        {"a log written anew, shorter, is read afresh",
         {{[&](auto& log, auto&) { write_file(log, rate(kNow - 30 * kMinute, 10) + rate(kNow - 10 * kMinute, 20)); },
           80},
          {[&](auto& log, auto&) { write_file(log, rate(kNow - 40 * kMinute, 30)); }, 70}}},
        {"a log written anew, longer, is read afresh",
         {{[&](auto& log, auto&) { write_file(log, rate(kNow - 10 * kMinute, 10)); }, 90},
          {[&](auto& log, auto&) { write_file(log, rate(kNow - 40 * kMinute, 30) + tool_output_lines(2)); }, 70}}},
        {"another file put in its place is read afresh, even with the same first and last bytes",
         {{[&](auto& log, auto&) { write_file(log, rate(kNow - 10 * kMinute, 10)); }, 90},
          {[&](auto& log, auto&) {
               const fs::path next = log.parent_path() / "next.tmp";
               write_file(next, rate(kNow - 10 * kMinute, 30) + rate(kNow - 40 * kMinute, 50));
               fs::rename(next, log);
           },
           70}}},
        {"a deleted log gives way to the next newest",
         {{[&](auto& log, auto& older) {
               write_file(older, rate(kNow - 50 * kMinute, 40), kNow - 50 * kMinute);
               write_file(log, rate(kNow - 10 * kMinute, 10));
           },
           90},
          {[&](auto& log, auto&) { fs::remove(log); }, 60},
          {[&](auto&, auto& older) { fs::remove(older); }, std::nullopt}}},
        {"a line without a time of its own takes the log's last-write time as it moves",
         {{[&](auto& log, auto&) { write_file(log, rate(kNow - 10 * kMinute, 10), kNow - 20 * kMinute); }, 90},
          {[&](auto& log, auto&) { append_file(log, undated(50), kNow - 20 * kMinute); }, 90},
          {[&](auto& log, auto&) { set_mtime(log, kNow); }, 50},
          {[&](auto& log, auto&) { append_file(log, rate(kNow + kMinute, 20), kNow); }, 80}}},
    };
    // Logs the token readers parse give their rate limits through that parse; older ones are
    // followed by the reader itself: every log one way, or the newest one way and the older the other.
    const std::pair<const char*, std::uint64_t> ways[] = {
        {"every log parsed for its tokens", 0},
        {"the newest parsed, the older followed", kNow - 30 * kMinute},
        {"every log followed", std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& [way, parsed_since] : ways)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way) + ": " + c.name);
            QuotaHome home;
            const fs::path sessions = home.path() / ".codex" / "sessions";
            const fs::path newest = session(home, "rollout-b.jsonl"), older = session(home, "rollout-a.jsonl");
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                c.steps[i].act(newest, older);
                auto record = newest_codex_rate_record(sessions, parsed_since);
                ASSERT_EQ(record.has_value(), c.steps[i].remaining.has_value()) << "step " << i;
                if (record) {
                    EXPECT_DOUBLE_EQ(record->primary.remaining_pct, *c.steps[i].remaining) << "step " << i;
                }
            }
        }
}

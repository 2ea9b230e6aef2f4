// Antigravity's local account and the other Google accounts of the machine.
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "ai_quota/accounts/antigravity_accounts.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace mizzlet::quota_test;
using nlohmann::json;
using test_support::QuotaHome;

namespace {

fs::path gemini(const QuotaHome& home) { return home.path() / ".gemini"; }

json planner(std::uint64_t at, std::uint64_t input, std::uint64_t output, const char* type = "PLANNER_RESPONSE") {
    return {{"type", type},
            {"created_at", iso(at)},
            {"input_tokens", input},
            {"cache_read_tokens", 0},
            {"output_tokens", output}};
}

void write_transcript(const QuotaHome& home, const std::string& conversation, const std::string& text,
                      std::uint64_t mtime) {
    write_file(
        gemini(home) / "antigravity" / "brain" / conversation / ".system_generated" / "logs" / "transcript.jsonl", text,
        mtime);
}

}  // namespace

TEST(QuotaAntigravityAccounts, GoogleAccountsRecord) {
    auto read = read_google_accounts(R"({"active":null,"old":["a@x","b@x"],"other":{"k":1}})");
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->active.has_value());
    EXPECT_EQ(read->old, (std::vector<std::string>{"a@x", "b@x"}));
    EXPECT_EQ(read_google_accounts(R"(["me@x",["b@x"]])")->active, "me@x");
    for (const char* bad :
         {R"({"old":null})", R"({"old":[1]})", R"({"active":"a","active":"b"})", R"({"active":1})", "[]x"})
        EXPECT_FALSE(read_google_accounts(bad).has_value()) << bad;
}

TEST(QuotaAntigravityAccounts, WhoIsSignedInAndWhereTheItemLands) {
    struct Case {
        const char* name;
        bool folder;
        const char* app_storage;  // nullptr: none
        const char* google;       // nullptr: none
        const char* state;        // nullptr: none
        std::size_t shown;
        std::vector<std::string> candidate_ids;
        const char* account_id;
        const char* label;
        std::uint32_t extra;
    } cases[] = {
        {"only the folder", true, nullptr, nullptr, nullptr, 0, {"antigravity"}, "local", "Antigravity 本地会话", 0},
        {"a user name, no recent transcript",
         true,
         R"({"agy.onboarding.lastLoginUsername":"  me@gmail.com "})",
         nullptr,
         nullptr,
         1,
         {},
         "me@gmail.com",
         "me@gmail.com",
         0},
        {"the active Google account names the user",
         false,
         nullptr,
         R"({"active":"a","old":["b"," a ","b",""]})",
         nullptr,
         1,
         {"antigravity::b"},
         "a",
         "a",
         1},
        {"the last login wins over the active account",
         true,
         R"({"agy.onboarding.lastLoginUsername":"z"})",
         R"({"active":"a","old":["a"]})",
         nullptr,
         1,
         {"antigravity::a"},
         "z",
         "z",
         1},
        {"more uids than other accounts",
         true,
         nullptr,
         nullptr,
         "  uids: 1\nuids: 2\nuid: 3\nuids: 4\n",
         0,
         {"antigravity"},
         "local",
         "Antigravity 本地会话",
         2},
        {"uids alone make it present",
         false,
         nullptr,
         nullptr,
         "uids: 1\n",
         0,
         {"antigravity"},
         "local",
         "Antigravity 本地会话",
         0},
        {"a blank user name counts as none",
         true,
         R"({"agy.onboarding.lastLoginUsername":"   "})",
         nullptr,
         nullptr,
         0,
         {"antigravity"},
         "local",
         "Antigravity 本地会话",
         0},
        {"other accounts without Antigravity are not offered",
         false,
         nullptr,
         R"({"old":["b"]})",
         nullptr,
         0,
         {},
         "",
         "",
         0},
        {"a broken accounts file is no accounts",
         true,
         nullptr,
         R"({"active":"a","old":null})",
         nullptr,
         0,
         {"antigravity"},
         "local",
         "Antigravity 本地会话",
         0},
    };
    for (const auto& c : cases) {
        QuotaHome home;
        if (c.folder) fs::create_directories(gemini(home) / "antigravity");
        if (c.app_storage) write_file(home.path() / ".config" / "Antigravity" / "app_storage.json", c.app_storage);
        if (c.google) write_file(gemini(home) / "google_accounts.json", c.google);
        if (c.state) write_file(gemini(home) / "antigravity" / "antigravity_state.pbtxt", c.state);

        auto found = discover_antigravity(input_for(home.path()));
        ASSERT_EQ(found.shown.size(), c.shown) << c.name;
        std::vector<std::string> ids;
        for (const auto& item : found.candidates) ids.push_back(item.id);
        EXPECT_EQ(ids, c.candidate_ids) << c.name;
        const QuotaItem* local = !found.shown.empty() ? &found.shown[0]
                                 : !found.candidates.empty() && found.candidates[0].id == "antigravity"
                                     ? &found.candidates[0]
                                     : nullptr;
        if (local == nullptr) continue;
        EXPECT_EQ(local->account_id, c.account_id) << c.name;
        EXPECT_EQ(local->account_label, c.label) << c.name;
        EXPECT_EQ(local->extra_accounts_count, c.extra) << c.name;
        EXPECT_EQ(local->window_label, "纯本地观测") << c.name;
        EXPECT_EQ(local->used_window_tokens, 0u) << c.name;
        EXPECT_EQ(local->reset_at_ms, 0u) << c.name;
        EXPECT_TRUE(local->is_active) << c.name;
        EXPECT_EQ(local->plan, "本地会话观测") << c.name;
    }
}

TEST(QuotaAntigravityAccounts, OtherAccountsAreHistoryCandidates) {
    QuotaHome home;
    write_file(gemini(home) / "google_accounts.json", R"({"active":"me@x","old":["old@x"]})");
    auto found = discover_antigravity(input_for(home.path()));
    ASSERT_EQ(found.candidates.size(), 1u);
    const QuotaItem& other = found.candidates[0];
    EXPECT_EQ(other.account_label, "old@x");
    EXPECT_EQ(other.plan, "历史 Google 账号");
    EXPECT_EQ(other.window_label, "历史账号");
    EXPECT_FALSE(other.is_active);
    EXPECT_EQ(other.source, "local-obs");
    EXPECT_EQ(other.last_seen_ms, kNow);
}

TEST(QuotaAntigravityAccounts, PlannerTokensOfTheLastFiveHours) {
    QuotaHome home;
    // Now is 12:00; the window opened at 07:00.
    write_transcript(home, "conv-a",
                     jsonl({planner(kNow - 2 * kHour, 80, 20), planner(kNow - 30 * kMinute, 40, 10),
                            planner(kNow - 6 * kHour, 5000, 0), planner(kNow - kHour, 999, 1, "USER_INPUT"),
                            json{{"type", "PLANNER_RESPONSE"}, {"created_at", "yesterday"}, {"input_tokens", 7}}}),
                     kNow - 30 * kMinute);
    // A transcript untouched for six hours is not opened at all.
    write_transcript(home, "conv-b", jsonl({planner(kNow - kHour, 10'000, 0)}), kNow - 6 * kHour);
    auto found = discover_antigravity(input_for(home.path()));
    ASSERT_EQ(found.shown.size(), 1u);
    const QuotaItem& local = found.shown[0];
    EXPECT_EQ(local.used_window_tokens, 150u);
    EXPECT_EQ(local.reset_at_ms, kNow - 2 * kHour + 5 * kHour);
    EXPECT_EQ(local.window_label, "5h 滚动窗");
    EXPECT_EQ(local.account_label, "Antigravity 本地会话");
}

// A transcript that grows while the board is refreshed after each append is read about once:
// each overview reads on from where the one before stopped.
TEST(QuotaAntigravityAccounts, AGrowingTranscriptIsReadAboutOnce) {
    QuotaHome home;
    json reply = planner(kNow - kHour, 10, 0);
    reply["response"] = std::string(4000, 'x');
    auto replies = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += reply.dump() + "\n";
        return text;
    };
    const fs::path transcript =
        gemini(home) / "antigravity" / "brain" / "conv" / ".system_generated" / "logs" / "transcript.jsonl";
    write_file(transcript, replies(256));
    const std::uint64_t before = bytes_read_so_far();
    for (std::uint64_t step = 1; step <= 12; ++step) {
        append_file(transcript, replies(16));
        const auto found = discover_antigravity(input_for(home.path()));
        ASSERT_EQ(found.shown.size(), 1u);
        EXPECT_EQ(found.shown[0].used_window_tokens, 10 * (256 + 16 * step)) << "after append " << step;
    }
    const std::uint64_t read = bytes_read_so_far() - before;
    EXPECT_LT(read, 6 * fs::file_size(transcript) / 5)
        << read << " bytes read of a transcript of " << fs::file_size(transcript);
}

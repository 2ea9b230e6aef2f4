// The quota commands through the command table, and the changes their jobs make.
#include <future>

#include <gtest/gtest.h>

#include "ai_quota/commands.hpp"
#include "ai_quota/record_json.hpp"
#include "ai_quota/store.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "support/fake_app.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using nlohmann::json;
using test_support::QuotaHome;

namespace {

constexpr std::uint64_t kCommandsNow = 1'700'000'000'000;

struct Answer {
    bool ok = false;
    json value;
};

Answer call(const std::string& name, json args) {
    static test_support::FakeApp app;
    static const auto table = ai_quota_commands();
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    shell::CommandCall c{name, std::move(args), false, "quota-widget", shell::Reply([promise](bool ok, json value) {
                             promise->set_value({ok, std::move(value)});
                         })};
    EXPECT_TRUE(shell::dispatch_from(table, app, std::move(c)));
    return answered.get();
}

json args(const char* text) { return json::parse(text); }

QuotaStore stored(const QuotaHome& home) {
    auto store = read_quota_store_text(common::read_file(home.store()).value_or(""));
    EXPECT_TRUE(store.has_value());
    return store.value_or(QuotaStore{});
}

QuotaItem with_card(std::string id, ResetCardConfig card, std::string cycle = "") {
    QuotaItem q;
    q.id = std::move(id);
    q.cycle = std::move(cycle);
    q.reset_card = std::move(card);
    return q;
}

}  // namespace

TEST(QuotaCommands, TheTableNamesTheFourJobCommands) {
    std::vector<std::string> names;
    for (const auto& e : ai_quota_commands()) {
        names.emplace_back(e.name);
        EXPECT_EQ(e.mode, shell::CommandMode::TaskJob) << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"delete_ai_quota_item", "get_ai_quotas", "save_ai_quota_item",
                                               "use_ai_reset_card"}));
}

TEST(QuotaCommands, ArgumentErrorsComeBeforeAnyFileIsTouched) {
    QuotaHome home;
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    } cases[] = {
        {"get_ai_quotas", "{}",
         "invalid args `sinceMs` for command `get_ai_quotas`: command get_ai_quotas missing required key sinceMs"},
        {"get_ai_quotas", R"({"sinceMs":-1})",
         "invalid args `sinceMs` for command `get_ai_quotas`: expected a non-negative integer, found the number -1"},
        {"get_ai_quotas", R"({"sinceMs":1.5})",
         "invalid args `sinceMs` for command `get_ai_quotas`: expected a non-negative integer, found the number 1.5"},
        {"get_ai_quotas", R"({"sinceMs":null})",
         "invalid args `sinceMs` for command `get_ai_quotas`: expected a non-negative integer, found null"},
        {"save_ai_quota_item", R"({"sinceMs":0})",
         "invalid args `item` for command `save_ai_quota_item`: command save_ai_quota_item missing required key item"},
        {"save_ai_quota_item", R"({"item":null,"sinceMs":0})",
         "invalid args `item` for command `save_ai_quota_item`: expected a QuotaItem record (an object or a list), "
         "found null"},
        {"save_ai_quota_item", R"({"item":{"reset_at_ms":1.7e12},"sinceMs":0})",
         "invalid args `item` for command `save_ai_quota_item`: reset_at_ms: expected an unsigned 64-bit integer, "
         "found the number 1700000000000.0"},
        {"save_ai_quota_item", R"({"item":{"reset_at_ms":-1},"sinceMs":0})",
         "invalid args `item` for command `save_ai_quota_item`: reset_at_ms: expected an unsigned 64-bit integer, "
         "found the number -1"},
        {"save_ai_quota_item", R"({"item":{"extra_accounts_count":4294967296},"sinceMs":0})",
         "invalid args `item` for command `save_ai_quota_item`: extra_accounts_count: the number 4294967296 is too "
         "large for an unsigned 32-bit integer"},
        {"save_ai_quota_item", R"({"item":{"name":null},"sinceMs":0})",
         "invalid args `item` for command `save_ai_quota_item`: name: expected a string, found null"},
        {"save_ai_quota_item", R"({"item":{"is_active":"yes"},"sinceMs":0})",
         "invalid args `item` for command `save_ai_quota_item`: is_active: expected true or false, found a string"},
        {"save_ai_quota_item", R"({"item":{"reset_card":{"cooldown_hours":1.0}},"sinceMs":0})",
         "invalid args `item` for command `save_ai_quota_item`: reset_card.cooldown_hours: expected an unsigned 32-bit "
         "integer, found the number 1.0"},
        {"save_ai_quota_item", R"({"item":{}})",
         "invalid args `sinceMs` for command `save_ai_quota_item`: command save_ai_quota_item missing required key "
         "sinceMs"},
        {"delete_ai_quota_item", R"({"sinceMs":0})",
         "invalid args `id` for command `delete_ai_quota_item`: command delete_ai_quota_item missing required key id"},
        {"use_ai_reset_card", R"({"id":5,"sinceMs":0})",
         "invalid args `id` for command `use_ai_reset_card`: expected a string, found the number 5"},
        {"use_ai_reset_card", R"({"id":"a","sinceMs":"0"})",
         "invalid args `sinceMs` for command `use_ai_reset_card`: expected a non-negative integer, found the string "
         "\"0\""},
    };
    for (const auto& c : cases) {
        Answer a = call(c.name, args(c.args));
        EXPECT_FALSE(a.ok) << c.args;
        EXPECT_EQ(a.value, json(c.error)) << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

TEST(QuotaCommands, EveryCommandAnswersTheBoard) {
    QuotaHome home;
    Answer saved = call("save_ai_quota_item",
                        args(R"({"item":{"id":"Codex::Me","name":"Codex","quota_known":true,"remaining_pct":250,
        "reset_card":{"enabled":true,"count":1,"cooldown_hours":5}},"sinceMs":0})"));
    ASSERT_TRUE(saved.ok) << saved.value;
    const std::uint64_t now = saved.value["now_ms"].get<std::uint64_t>();
    // The reply is the snapshot's own compact text, read back. An overview past the board's
    // limit (a busy machine) answers the stored board marked reading, which in a home without
    // other tools' files is the same board.
    auto expected = build_quota_overview(home.path(), 0, now);
    ASSERT_TRUE(expected.has_value());
    json board = saved.value;
    board.erase("reading");
    EXPECT_EQ(board, common::parse_json_strict(write_quota_snapshot_json(*expected)).value());
    ASSERT_EQ(saved.value["items"].size(), 1u);
    const json& item = saved.value["items"][0];
    EXPECT_EQ(item.size(), 29u);
    EXPECT_EQ(item["id"], "codex::me");
    EXPECT_EQ(item["provider"], "codex");
    EXPECT_EQ(item["remaining_pct"], 100.0);
    EXPECT_EQ(item["source"], "manual");
    EXPECT_EQ(item["secondary_window"], nullptr);

    Answer got = call("get_ai_quotas", args(R"({"sinceMs":0})"));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.value["items"], saved.value["items"]);

    Answer used = call("use_ai_reset_card", args(R"({"id":"codex::me","sinceMs":0})"));
    ASSERT_TRUE(used.ok) << used.value;
    EXPECT_EQ(used.value["items"][0]["reset_card"]["count"], 0u);
    Answer cooling = call("use_ai_reset_card", args(R"({"id":"codex::me","sinceMs":0})"));
    EXPECT_FALSE(cooling.ok);
    EXPECT_TRUE(cooling.value.get<std::string>().starts_with("重置卡冷却中，还需 ")) << cooling.value;

    Answer deleted = call("delete_ai_quota_item", args(R"({"id":"codex::me","sinceMs":0})"));
    ASSERT_TRUE(deleted.ok);
    EXPECT_TRUE(deleted.value["items"].empty());
    EXPECT_EQ(stored(home).hidden_ids, std::vector<std::string>{"codex::me"});
}

TEST(QuotaCommands, WithoutAHomeFolder) {
    test_support::NoHome no_home;
    Answer got = call("get_ai_quotas", args(R"({"sinceMs":0})"));
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.value["now_ms"], 0u);
    EXPECT_EQ(got.value["recommendation"]["urgency"], "");
    for (const char* name : {"save_ai_quota_item", "delete_ai_quota_item", "use_ai_reset_card"}) {
        Answer a = call(name, args(R"({"item":{},"id":"a","sinceMs":0})"));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, json("无法定位用户主目录")) << name;
    }
}

TEST(QuotaCommands, HandMadeItemsAreCleanedAndCompleted) {
    struct Case {
        const char* name;
        const char* item;
        std::string id, provider, color, source;
        double pct;
    } cases[] = {
        {"empty", "{}", "custom::1700000000000", "custom", "#38bdf8", "manual", 0},
        {"id cleaned", R"({"id":" Claude::Pro@Work "})", "claude::prowork", "claude", "#38bdf8", "manual", 0},
        {"only foreign characters", R"({"id":"账号","provider":"cursor"})", "cursor::1700000000000", "cursor",
         "#38bdf8", "manual", 0},
        {"blank provider", R"({"id":"kiro::3","provider":"  "})", "kiro::3", "kiro", "#38bdf8", "manual", 0},
        {"provider kept as sent", R"({"provider":" My Tool "})", "My Tool::1700000000000", " My Tool ", "#38bdf8",
         "manual", 0},
        {"colour kept", R"({"id":"a","color":"#fff","remaining_pct":-5})", "a", "custom", "#fff", "manual", 0},
        {"clamped above", R"({"id":"a","remaining_pct":250})", "a", "custom", "#38bdf8", "manual", 100},
        {"fraction kept", R"({"id":"a","remaining_pct":37.5})", "a", "custom", "#38bdf8", "manual", 37.5},
        {"observed, unknown", R"({"id":"a","source":"local-obs"})", "a", "custom", "#38bdf8", "local-obs", 0},
        {"observed, known", R"({"id":"a","source":"local-obs","quota_known":true})", "a", "custom", "#38bdf8", "manual",
         0},
        {"observed with a blank", R"({"id":"a","source":" local-obs","quota_known":true})", "a", "custom", "#38bdf8",
         " local-obs", 0},
    };
    for (const auto& c : cases) {
        auto item = read_quota_item_arg(json::parse(c.item));
        ASSERT_TRUE(item.has_value()) << c.name;
        QuotaStore store = new_quota_store();
        store_manual_item(store, *item, kCommandsNow);
        ASSERT_EQ(store.items.size(), 1u);
        const QuotaItem& q = store.items[0];
        EXPECT_EQ(q.id, c.id) << c.name;
        EXPECT_EQ(q.provider, c.provider) << c.name;
        EXPECT_EQ(q.color, c.color) << c.name;
        EXPECT_EQ(q.source, c.source) << c.name;
        EXPECT_EQ(q.remaining_pct, c.pct) << c.name;
    }
}

TEST(QuotaCommands, SavingReplacesByIdAndUnhides) {
    QuotaStore store = new_quota_store();
    QuotaItem unclean;
    unclean.id = "Claude::X";
    store.items = {unclean};
    store.hidden_ids = {"a", "claude::x", "a"};
    QuotaItem first;
    first.id = "claude::x";
    first.name = "first";
    first.note = "kept?";
    store_manual_item(store, first, kCommandsNow);
    QuotaItem second;
    second.id = "CLAUDE::X";
    second.name = "second";
    store_manual_item(store, second, kCommandsNow);
    ASSERT_EQ(store.items.size(), 2u);
    EXPECT_EQ(store.items[0].id, "Claude::X");  // an unclean stored id stays beside
    EXPECT_EQ(store.items[1].name, "second");
    EXPECT_EQ(store.items[1].note, "");  // replaced whole, nothing merged
    EXPECT_EQ(store.hidden_ids, (std::vector<std::string>{"a", "a"}));
}

TEST(QuotaCommands, DeletingHidesTheIdOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        std::vector<std::string> items_left;
        std::vector<std::string> hidden;
    } cases[] = {
        {"unknown id is still hidden", {"zzz"}, {"a", "a", "", "A"}, {"zzz"}},
        {"every item with the id", {"a"}, {"", "A"}, {"a"}},
        {"twice, hidden once", {"a", "a"}, {"", "A"}, {"a"}},
        {"empty id hides nothing", {""}, {"a", "a", "A"}, {}},
        {"exact match only", {" a"}, {"a", "a", "", "A"}, {" a"}},
    };
    for (const auto& c : cases) {
        QuotaStore store = new_quota_store();
        for (const char* id : {"a", "a", "", "A"}) {
            QuotaItem q;
            q.id = id;
            store.items.push_back(q);
        }
        for (const auto& id : c.ids) hide_quota_item(store, id);
        std::vector<std::string> left;
        for (const auto& q : store.items) left.push_back(q.id);
        EXPECT_EQ(left, c.items_left) << c.name;
        EXPECT_EQ(store.hidden_ids, c.hidden) << c.name;
    }
}

TEST(QuotaCommands, ResetCards) {
    const ResetCardConfig ready{true, "卡", 2, kCommandsNow - 1, std::nullopt, 0, {}};
    struct Case {
        const char* name;
        QuotaItem item;
        std::uint64_t now;
        std::string error;  // empty: spent
        std::uint64_t reset_at = 0;
        std::optional<std::uint64_t> cooldown_until = std::nullopt;
    };
    ResetCardConfig disabled = ready;
    disabled.enabled = false;
    disabled.count = 0;
    ResetCardConfig empty = ready;
    empty.count = 0;
    auto cooling = [&](std::uint64_t left, std::uint32_t count = 1) {
        ResetCardConfig c = ready;
        c.cooldown_until_ms = kCommandsNow + left;
        c.count = count;
        return c;
    };
    ResetCardConfig paused = ready;
    paused.cooldown_hours = 5;
    QuotaItem no_card;
    no_card.id = "a";
    Case cases[] = {
        {"no item", with_card("b", ready), kCommandsNow, "未找到对应 AI 订阅"},
        {"no card", no_card, kCommandsNow, "该订阅未配置重置卡"},
        {"disabled before empty", with_card("a", disabled), kCommandsNow, "重置卡未启用"},
        {"cooling 30 s", with_card("a", cooling(30'000)), kCommandsNow, "重置卡冷却中，还需 1分"},
        {"cooling 90 min", with_card("a", cooling(5'400'000)), kCommandsNow, "重置卡冷却中，还需 1小时30分"},
        {"cooling 26 h", with_card("a", cooling(93'600'000)), kCommandsNow, "重置卡冷却中，还需 1天2小时"},
        {"cooling 24 h", with_card("a", cooling(86'400'000)), kCommandsNow, "重置卡冷却中，还需 1天0小时"},
        {"cooling before empty", with_card("a", cooling(60'000, 0)), kCommandsNow, "重置卡冷却中，还需 1分"},
        {"empty", with_card("a", empty), kCommandsNow, "可用重置卡数量为 0"},
        {"cooldown ending now", with_card("a", cooling(0)), kCommandsNow, "", kCommandsNow + 86'400'000, kCommandsNow},
        {"weekly, expired card", with_card("a", ready, "weekly"), kCommandsNow, "", kCommandsNow + 604'800'000},
        {"5h", with_card("a", ready, "5h"), kCommandsNow, "", kCommandsNow + 18'000'000},
        {"other word", with_card("a", ready, "Weekly"), kCommandsNow, "", kCommandsNow + 86'400'000},
        {"pause starts", with_card("a", paused), kCommandsNow, "", kCommandsNow + 86'400'000,
         kCommandsNow + 18'000'000},
    };
    for (const auto& c : cases) {
        QuotaStore store = new_quota_store();
        store.items = {c.item, c.item};
        store.items[1].note = "second";
        QuotaStore before = store;
        auto spent = spend_reset_card(store, "a", c.now);
        if (!c.error.empty()) {
            ASSERT_FALSE(spent.has_value()) << c.name;
            EXPECT_EQ(spent.error(), c.error) << c.name;
            EXPECT_EQ(store, before) << c.name;
            continue;
        }
        ASSERT_TRUE(spent.has_value()) << c.name << ": " << spent.error();
        const QuotaItem& q = store.items[0];
        EXPECT_TRUE(q.quota_known);
        EXPECT_EQ(q.remaining_pct, 100);
        EXPECT_EQ(q.reset_at_ms, c.reset_at) << c.name;
        EXPECT_EQ(q.reset_card->count, c.item.reset_card->count - 1);
        EXPECT_TRUE(q.reset_card->enabled);
        EXPECT_EQ(q.reset_card->expires_at_ms, c.item.reset_card->expires_at_ms);
        EXPECT_EQ(q.reset_card->cooldown_until_ms, c.cooldown_until) << c.name;
        EXPECT_EQ(store.items[1], before.items[1]);  // only the first of two with the id
    }

    // Two cards without a pause: spent twice, then none is left.
    QuotaStore store = new_quota_store();
    store.items = {with_card("a", ready)};
    EXPECT_TRUE(spend_reset_card(store, "a", kCommandsNow).has_value());
    EXPECT_TRUE(spend_reset_card(store, "a", kCommandsNow).has_value());
    EXPECT_EQ(spend_reset_card(store, "a", kCommandsNow).error(), "可用重置卡数量为 0");
}

TEST(QuotaCommands, ARefusedCardLeavesTheStoreFileAlone) {
    QuotaHome home;
    ASSERT_TRUE(save_quota_item_job(with_card("a", ResetCardConfig{}), 0, kCommandsNow).has_value());
    std::string before = common::read_file(home.store()).value();
    auto refused = use_reset_card_job("a", 0, kCommandsNow);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "重置卡未启用");
    EXPECT_EQ(common::read_file(home.store()).value(), before);
}

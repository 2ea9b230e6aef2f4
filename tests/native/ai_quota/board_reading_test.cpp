// The board within a time limit: past it, what the store holds, marked reading; never a
// failure for a reading that is slow, and never one for a change that was saved.
#include <gtest/gtest.h>

#include "ai_quota/board_reading.hpp"
#include "ai_quota/commands.hpp"
#include "ai_quota/record_json.hpp"
#include "ai_quota/store.hpp"
#include "common/files.hpp"
#include "held_discovery.hpp"
#include "support/wait.hpp"
#include "temp_home.hpp"

using namespace mizzlet;
using namespace mizzlet::ai_quota;
using namespace std::chrono_literals;
using test_support::HeldDiscovery;
using test_support::QuotaHome;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBoardNow = 1'700'000'000'000;

void save_store(const QuotaHome& home, const QuotaStore& store) {
    auto lock = lock_quota_store(home.path());
    ASSERT_TRUE(save_quota_store(home.path(), store).has_value());
}

QuotaStore store_on_disk(const QuotaHome& home) {
    auto store = read_quota_store_text(common::read_file(home.store()).value_or(""));
    return store.value_or(QuotaStore{});
}

const QuotaItem* find_item(const std::vector<QuotaItem>& items, const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const QuotaItem& q) { return q.id == id; });
    return it == items.end() ? nullptr : &*it;
}

// The overview with this account's figures has landed in the store.
bool overview_landed(const QuotaHome& home, std::uint64_t discovery) {
    const QuotaStore now = store_on_disk(home);
    const QuotaItem* codex = find_item(now.items, "codex::acct");
    return codex != nullptr && codex->last_seen_ms == discovery;
}

// A manual Kiro item whose cycle is over: the board rolls it over without a reading.
QuotaItem rolled_over_kiro() {
    QuotaItem q;
    q.id = "kiro::me";
    q.name = "Kiro";
    q.source = "manual";
    q.quota_known = true;
    q.auto_reset = true;
    q.cycle = "5h";
    q.reset_at_ms = kBoardNow - 1'000;
    q.remaining_pct = 10;
    q.used_today_tokens = 5;
    return q;
}

}  // namespace

TEST(QuotaBoardReading, PastItsLimitTheBoardIsWhatTheStoreHoldsMarkedReading) {
    QuotaHome home;
    HeldDiscovery held;
    BoardReading board(held.sources(), 0ms);

    // A first start while discovery reads a huge log: nothing is known yet, and the board says so.
    auto first = board.read(home.path(), 0, kBoardNow);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_TRUE(first->items.empty());
    EXPECT_TRUE(first->reading);
    EXPECT_TRUE(write_quota_snapshot_json(*first).ends_with(R"(,"reading":true})"));
    EXPECT_FALSE(fs::exists(home.store()));  // answering wrote nothing

    // The store's items are known: their stored figures, the overview's own rules applied.
    QuotaStore store = new_quota_store();
    store.items = {rolled_over_kiro()};
    save_store(home, store);
    const std::string bytes = common::read_file(home.store()).value();
    auto known = board.read(home.path(), 0, kBoardNow);
    ASSERT_TRUE(known.has_value()) << known.error();
    ASSERT_EQ(known->items.size(), 1u);
    const QuotaItem& kiro = known->items[0];
    EXPECT_EQ(kiro.provider, "kiro");
    EXPECT_EQ(kiro.remaining_pct, 100);
    EXPECT_GT(kiro.reset_at_ms, kBoardNow);
    EXPECT_EQ(kiro.used_today_tokens, 5u);
    EXPECT_TRUE(kiro.used_today_reading);
    EXPECT_TRUE(known->reading);
    EXPECT_EQ(known->recommendation.primary_id, "kiro::me");
    EXPECT_EQ(common::read_file(home.store()).value(), bytes);

    // A store that cannot be read is a failure, reading or not.
    ASSERT_TRUE(common::write_file_replacing(home.store(), "{").has_value());
    auto broken = board.read(home.path(), 0, kBoardNow);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().starts_with("额度设置格式错误: ")) << broken.error();
    ASSERT_TRUE(common::write_file_replacing(home.store(), bytes).has_value());
    // One overview under way, however often asked (its thread may only now reach discovery).
    ASSERT_TRUE(test_support::wait_for([&] { return held.gate->runs.load() >= 1; }));
    EXPECT_EQ(held.gate->runs.load(), 1u);

    // Once discovery ends, the overview lands in the store, and one that ends in time answers whole.
    held.release();
    ASSERT_TRUE(test_support::wait_for([&] { return overview_landed(home, 1); }));
    auto whole = BoardReading(held.sources(), 30s).read(home.path(), 0, kBoardNow);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    EXPECT_FALSE(whole->reading);
    const QuotaItem* codex = find_item(whole->items, "codex::acct");
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ(codex->remaining_pct, 40);
    EXPECT_EQ(codex->used_today_tokens, 42u);
    EXPECT_FALSE(codex->used_today_reading);
    EXPECT_NE(find_item(whole->items, "kiro::me"), nullptr);
}

TEST(QuotaBoardReading, AChangeIsAnsweredWithTheBoardItSavedWhateverTheOverviewDoes) {
    QuotaHome home;
    HeldDiscovery held;
    BoardReading board(held.sources(), 0ms);
    ASSERT_TRUE(board.read(home.path(), 0, kBoardNow).has_value());  // an overview under way

    // Saved while the overview reads: the answer is the saved board, marked reading.
    auto saved = save_quota_item_job(rolled_over_kiro(), 0, kBoardNow, board);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(saved->reading);
    ASSERT_NE(find_item(saved->items, "kiro::me"), nullptr);
    EXPECT_NE(find_item(store_on_disk(home).items, "kiro::me"), nullptr);

    // The overview after it begins after the change and keeps it.
    held.release();
    ASSERT_TRUE(test_support::wait_for([&] { return overview_landed(home, 2); }));
    EXPECT_NE(find_item(store_on_disk(home).items, "kiro::me"), nullptr);
    EXPECT_EQ(held.gate->runs.load(), 2u);

    // An overview that fails after the save (its lock cannot be had) does not make the save a
    // failure: the answer is the board that was saved.
    OverviewSources lock_lost;
    lock_lost.discover = [&](const fs::path&, std::uint64_t, std::uint64_t) {
        fs::remove(home.lock());
        fs::create_directory(home.lock());
        return DiscoveredAccounts{};
    };
    lock_lost.tokens = [](const fs::path&, std::uint64_t, std::uint64_t) { return std::vector<ToolTokens>{}; };
    BoardReading failing(lock_lost, 30s);
    QuotaItem other = rolled_over_kiro();
    other.id = "kiro::other";
    auto answered = save_quota_item_job(other, 0, kBoardNow, failing);
    ASSERT_TRUE(answered.has_value()) << answered.error();
    EXPECT_TRUE(answered->reading);
    EXPECT_NE(find_item(answered->items, "kiro::other"), nullptr);
    EXPECT_NE(find_item(answered->items, "kiro::me"), nullptr);
    EXPECT_NE(find_item(store_on_disk(home).items, "kiro::other"), nullptr);
    EXPECT_TRUE(fs::is_directory(home.lock()));  // the overview did fail
}

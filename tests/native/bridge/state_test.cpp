#include "bridge/bridge_state.hpp"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/pet_commands.hpp"
#include "bridge/tools.hpp"
#include "common/json.hpp"
#include "harness.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using bridge::BridgeMirror;
using bridge::Outbox;
using bridge_test::drain;
using nlohmann::json;

namespace {

TEST(BridgeState, StartsWithTheDefaultsAndWritesTheSnapshotInKeyOrder) {
    auto state = bridge::make_bridge_state();
    EXPECT_EQ(state->port.load(), 27520);
    EXPECT_FALSE(state->credentials());
    EXPECT_FALSE(state->shield_active.load());
    EXPECT_EQ(common::dump_compact(bridge::read_bridge_state(*state)),
              R"({"aiStatuses":[],"customPet":null,"lastBubble":null,"ok":true,"privacy":false,)"
              R"("shield":false,"showKeyboard":true,"skin":"capybara","theme":null})");
}

TEST(BridgeState, CredentialsAreSetOnlyOnce) {
    auto state = bridge::make_bridge_state();
    EXPECT_TRUE(state->set_credentials({"key-1", "token-1"}));
    EXPECT_FALSE(state->set_credentials({"key-2", "token-2"}));
    EXPECT_EQ(state->credentials()->obs_key, "key-1");
    EXPECT_EQ(state->credentials()->token, "token-1");
}

struct MergeCase {
    const char* name;
    json statuses;
    json progress;  // object: id -> entry
    json expected;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeAiStatuses : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeAiStatuses, PutsProgressInPlaceAndAppendsTheRest) {
    const MergeCase& c = GetParam();
    std::vector<json> statuses(c.statuses.begin(), c.statuses.end());
    std::map<std::string, json> progress;
    for (auto& [id, entry] : c.progress.items()) progress[id] = entry;
    EXPECT_EQ(json(bridge::merge_ai_statuses(statuses, progress)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeAiStatuses,
    ::testing::Values(MergeCase{"empty", json::array(), json::object(), json::array()},
                      MergeCase{"replaced_in_place",
                                json::parse(R"([{"id":"a","state":"idle"},{"id":"b","state":"idle"},{"id":"c"}])"),
                                json::parse(R"({"b":{"id":"b","state":"working"}})"),
                                json::parse(R"([{"id":"a","state":"idle"},{"id":"b","state":"working"},{"id":"c"}])")},
                      MergeCase{"new_ids_follow_the_statuses", json::parse(R"([{"id":"a"}])"),
                                json::parse(R"({"z":{"id":"z","state":"attention"}})"),
                                json::parse(R"([{"id":"a"},{"id":"z","state":"attention"}])")},
                      MergeCase{"values_without_a_text_id_pass_through",
                                json::parse(R"([5,{"id":7},{"name":"x"},"a"])"), json::parse(R"({"a":{"id":"a"}})"),
                                json::parse(R"([5,{"id":7},{"name":"x"},"a",{"id":"a"}])")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeBroadcast, AStalledStreamLosesItsSubscriptionAfter128WhileOthersKeepReceiving) {
    auto state = bridge::make_bridge_state();
    auto stalled = state->subscribe();
    auto reading = state->subscribe();
    std::vector<json> received;
    for (int i = 0; i < 129; ++i) {
        state->broadcast(json{{"n", i}, {"type", "pointer"}});
        auto got = drain(reading.receiver);
        received.insert(received.end(), got.begin(), got.end());
    }
    ASSERT_EQ(received.size(), 129u);
    EXPECT_EQ(received.back()["n"], 128);
    EXPECT_EQ(state->subscriber_count(), 1u);

    // The stalled stream still delivers what was queued, then learns it is closed.
    std::vector<bridge::StreamQueue::Frame> frames;
    EXPECT_FALSE(stalled.receiver.take(frames));
    ASSERT_EQ(frames.size(), 128u);
    EXPECT_EQ(*frames.front(), "data: {\"n\":0,\"type\":\"pointer\"}\n\n");
}

TEST(BridgeBroadcast, AnEndedSubscriptionLeavesAtOnce) {
    auto state = bridge::make_bridge_state();
    auto kept = state->subscribe();
    { auto gone = state->subscribe(); }
    EXPECT_EQ(state->subscriber_count(), 1u);
}

TEST(BridgeBroadcast, AnIdleSubscriptionHasNothingWaiting) {
    auto state = bridge::make_bridge_state();
    auto sub = state->subscribe();
    std::vector<bridge::StreamQueue::Frame> frames;
    EXPECT_TRUE(sub.receiver.take(frames));
    EXPECT_TRUE(frames.empty());
}

TEST(BridgeSync, StoresThePageStateAndSendsTheWholeConfig) {
    auto state = bridge::make_bridge_state();
    auto sub = state->subscribe();
    EXPECT_EQ(sub.snapshot, bridge::read_bridge_state(*state));
    bridge::apply_bridge_sync(*state, "cat", false, json{{"name", "night"}}, json{{"parts", json::array()}});
    bridge::apply_bridge_sync(*state, "doll", true, std::nullopt, std::nullopt);

    auto messages = drain(sub.receiver);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], json::parse(R"({"customPet":{"parts":[]},"privacy":false,"showKeyboard":false,
                                           "skin":"cat","theme":{"name":"night"},"type":"config"})"));
    EXPECT_EQ(messages[1], json::parse(R"({"customPet":null,"privacy":false,"showKeyboard":true,
                                           "skin":"doll","theme":null,"type":"config"})"));
    json snapshot = bridge::read_bridge_state(*state);
    EXPECT_EQ(snapshot["skin"], "doll");
    EXPECT_TRUE(snapshot["theme"].is_null());
    EXPECT_TRUE(snapshot["customPet"].is_null());
}

TEST(BridgeAiStatuses, PublishingMergesWithProgressAndBroadcasts) {
    auto state = bridge::make_bridge_state();
    state->update([](BridgeMirror& m, Outbox&) { m.ai_progress["codex"] = json{{"id", "codex"}, {"source", "mcp"}}; });
    auto sub = state->subscribe();

    bridge::set_ai_statuses(*state, json::array({json{{"id", "claude"}}, json{{"id", "codex"}, {"source", "scan"}}}));
    auto messages = drain(sub.receiver);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], json::parse(R"({"payload":[{"id":"claude"},{"id":"codex","source":"mcp"}],"type":"ai"})"));
    EXPECT_EQ(bridge::read_bridge_state(*state)["aiStatuses"], messages[0]["payload"]);

    bridge::set_ai_statuses(*state, json("not a list"));
    EXPECT_EQ(bridge::read_bridge_state(*state)["aiStatuses"], json::parse(R"([{"id":"codex","source":"mcp"}])"));
}

TEST(BridgeAiStatuses, RemovingProgressSaysWhetherThereWasAnEntry) {
    auto state = bridge::make_bridge_state();
    bridge::set_ai_statuses(*state, json::array({json{{"id", "codex"}, {"source", "scan"}}}));
    state->update([](BridgeMirror& m, Outbox&) { m.ai_progress["codex"] = json{{"id", "codex"}, {"source", "mcp"}}; });
    auto sub = state->subscribe();

    EXPECT_FALSE(bridge::remove_ai_progress(*state, "claude"));
    EXPECT_TRUE(drain(sub.receiver).empty());
    EXPECT_TRUE(bridge::remove_ai_progress(*state, "codex"));
    auto messages = drain(sub.receiver);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], json::parse(R"({"payload":[{"id":"codex","source":"scan"}],"type":"ai"})"));
    EXPECT_FALSE(bridge::remove_ai_progress(*state, "codex"));
}

// The monitor publishing while agents report progress and switch skins, and the pet page
// reports its own: whatever the interleaving, every subscriber's last "ai" message is the
// mirror's final list and its last skin the final skin, as "/api/state" answers.
TEST(BridgeStreamOrder, EverySubscribersLastMessagesMatchTheFinalState) {
    test_support::FakeApp app;
    bridge_test::pet_page_listens(app);
    const char* skins[] = {"didi", "cat", "doll", "usagi", "hellokitty", "rilakkuma", "capybara"};
    constexpr int kRounds = 300, kSteps = 5;
    int stale = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto state = bridge::make_bridge_state();
        std::vector<bridge::Subscription> subs;
        for (int i = 0; i < 3; ++i) subs.push_back(state->subscribe());
        std::vector<std::function<void(int)>> writers = {
            [&](int i) {
                bridge::set_ai_statuses(*state, json::array({json{{"id", "monitor"}, {"n", i}}}));
            },
            [&](int i) {
                (void)bridge::dispatch_bridge_tool(
                    *state, app, "set_ai_progress",
                    json{{"id", "a1"}, {"state", "working"}, {"detail", std::to_string(i)}});
            },
            [&](int i) {
                (void)bridge::dispatch_bridge_tool(
                    *state, app, "set_ai_progress",
                    json{{"id", "a2"}, {"state", "done"}, {"detail", std::to_string(i)}});
            },
            [&](int i) {
                (void)bridge::dispatch_bridge_tool(*state, app, "switch_skin", json{{"skin", skins[i % 7]}});
            },
            [&](int i) { bridge::apply_bridge_sync(*state, skins[(i + 3) % 7], true, std::nullopt, std::nullopt); },
        };
        std::latch start(static_cast<std::ptrdiff_t>(writers.size()));
        std::vector<std::thread> threads;
        for (auto& write : writers)
            threads.emplace_back([&write, &start] {
                start.arrive_and_wait();
                for (int i = 0; i < kSteps; ++i) write(i);
            });
        for (auto& t : threads) t.join();

        const json final_state = bridge::read_bridge_state(*state);
        for (auto& sub : subs) {
            json last_ai, last_skin;
            for (json& m : drain(sub.receiver)) {
                if (m["type"] == "ai") last_ai = m["payload"];
                if (m["type"] == "config" && m.contains("skin")) last_skin = m["skin"];
            }
            if (last_ai != final_state["aiStatuses"] || last_skin != final_state["skin"]) ++stale;
        }
    }
    EXPECT_EQ(stale, 0) << "subscribers left with an older list or skin than the mirror";
}

}  // namespace

#include "bridge/bridge_state.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

using namespace mizzlet;
using bridge::StreamQueue;
using nlohmann::json;

namespace {

// Every message that is waiting in a subscription, without waiting for more.
std::vector<json> drain(bridge::StreamReceiver& receiver) {
    std::vector<json> out;
    std::string text;
    while (receiver.next(text, std::chrono::milliseconds(0)) == StreamQueue::Wait::Message)
        out.push_back(json::parse(text));
    return out;
}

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
    ::testing::Values(
        MergeCase{"empty", json::array(), json::object(), json::array()},
        MergeCase{"replaced_in_place",
                  json::parse(R"([{"id":"a","state":"idle"},{"id":"b","state":"idle"},{"id":"c"}])"),
                  json::parse(R"({"b":{"id":"b","state":"working"}})"),
                  json::parse(R"([{"id":"a","state":"idle"},{"id":"b","state":"working"},{"id":"c"}])")},
        MergeCase{"new_ids_follow_the_statuses", json::parse(R"([{"id":"a"}])"),
                  json::parse(R"({"z":{"id":"z","state":"attention"}})"),
                  json::parse(R"([{"id":"a"},{"id":"z","state":"attention"}])")},
        MergeCase{"values_without_a_text_id_pass_through", json::parse(R"([5,{"id":7},{"name":"x"},"a"])"),
                  json::parse(R"({"a":{"id":"a"}})"),
                  json::parse(R"([5,{"id":7},{"name":"x"},"a",{"id":"a"}])")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeBroadcast, AStalledStreamLosesItsSubscriptionAfter128WhileOthersKeepReceiving) {
    auto state = bridge::make_bridge_state();
    auto stalled = bridge::subscribe(*state);
    auto reading = bridge::subscribe(*state);
    std::vector<json> received;
    for (int i = 0; i < 129; ++i) {
        bridge::bridge_broadcast(*state, json{{"n", i}, {"type", "pointer"}});
        auto got = drain(reading.receiver);
        received.insert(received.end(), got.begin(), got.end());
    }
    ASSERT_EQ(received.size(), 129u);
    EXPECT_EQ(received.back()["n"], 128);
    EXPECT_EQ(state->subscribers.size(), 1u);

    // The stalled stream still delivers what was queued, then learns it is closed.
    auto queued = drain(stalled.receiver);
    ASSERT_EQ(queued.size(), 128u);
    EXPECT_EQ(queued.front()["n"], 0);
    std::string text;
    EXPECT_EQ(stalled.receiver.next(text, std::chrono::milliseconds(0)), StreamQueue::Wait::Closed);
}

TEST(BridgeBroadcast, AnEndedStreamIsRemovedByTheNextBroadcast) {
    auto state = bridge::make_bridge_state();
    { auto gone = bridge::subscribe(*state); }
    EXPECT_EQ(state->subscribers.size(), 1u);
    bridge::bridge_broadcast(*state, json{{"type", "ai"}});
    EXPECT_TRUE(state->subscribers.empty());
}

TEST(BridgeBroadcast, AnIdleSubscriptionTimesOut) {
    auto state = bridge::make_bridge_state();
    auto sub = bridge::subscribe(*state);
    std::string text;
    EXPECT_EQ(sub.receiver.next(text, std::chrono::milliseconds(0)), StreamQueue::Wait::TimedOut);
}

TEST(BridgeSync, StoresThePageStateAndSendsTheWholeConfig) {
    auto state = bridge::make_bridge_state();
    auto sub = bridge::subscribe(*state);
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
    state->mirror.ai_progress["codex"] = json{{"id", "codex"}, {"source", "mcp"}};
    auto sub = bridge::subscribe(*state);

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
    state->mirror.ai_progress["codex"] = json{{"id", "codex"}, {"source", "mcp"}};
    auto sub = bridge::subscribe(*state);

    EXPECT_FALSE(bridge::remove_ai_progress(*state, "claude"));
    EXPECT_TRUE(drain(sub.receiver).empty());
    EXPECT_TRUE(bridge::remove_ai_progress(*state, "codex"));
    auto messages = drain(sub.receiver);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], json::parse(R"({"payload":[{"id":"codex","source":"scan"}],"type":"ai"})"));
    EXPECT_FALSE(bridge::remove_ai_progress(*state, "codex"));
}

}  // namespace

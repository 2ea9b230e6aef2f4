#include "bridge/commands.hpp"

#include <gtest/gtest.h>

#include "bridge/pet_commands.hpp"
#include "bridge/tools.hpp"
#include "harness.hpp"
#include "support/fake_app.hpp"

using namespace mizzlet;
using nlohmann::json;
using test_support::FakeApp;

namespace {

class BridgeCommands : public ::testing::Test {
protected:
    BridgeCommands() {
        app.manage(state);
        app.manage(std::make_shared<bridge::PetCommandQueue>());
    }

    shell::CommandResult run(std::string_view name, json args = json::object()) {
        return bridge_test::run_bridge_command(app, name, std::move(args));
    }

    FakeApp app;
    std::shared_ptr<bridge::BridgeState> state = bridge::make_bridge_state();
};

TEST_F(BridgeCommands, ObsUrlExistsOnceTheCredentialsDo) {
    EXPECT_EQ(run("get_obs_url"), json(nullptr));
    state->port = 27522;
    state->set_credentials({"ABCDEF0123456789abcdef0123456789", "token"});
    EXPECT_EQ(run("get_obs_url"), json("http://127.0.0.1:27522/obs#key=ABCDEF0123456789abcdef0123456789"));
}

TEST(McpConfig, NamesThisExecutableAndThePortOnlyWhenItIsNotTheDefault) {
    EXPECT_EQ(bridge::mcp_config_text(std::filesystem::path("/opt/mizzlet/mizzlet"), 27520),
              "{\n"
              "  \"mcpServers\": {\n"
              "    \"mizzlet\": {\n"
              "      \"args\": [\n"
              "        \"--mcp\"\n"
              "      ],\n"
              "      \"command\": \"/opt/mizzlet/mizzlet\"\n"
              "    }\n"
              "  }\n"
              "}");
    json other = json::parse(bridge::mcp_config_text(std::nullopt, 27523));
    EXPECT_EQ(other["mcpServers"]["mizzlet"]["env"], (json{{"MIZZLET_PORT", "27523"}}));
    EXPECT_EQ(other["mcpServers"]["mizzlet"]["command"], "mizzlet");
    json odd = json::parse(bridge::mcp_config_text(std::filesystem::path("/tmp/bad\xff/mizzlet"), 27520));
    EXPECT_EQ(odd["mcpServers"]["mizzlet"]["command"], "/tmp/bad\xef\xbf\xbd/mizzlet");
}

TEST_F(BridgeCommands, McpConfigCommandUsesTheRunningExecutableAndTheBoundPort) {
    state->port = 27524;
    auto text = run("get_mcp_config");
    ASSERT_TRUE(text && text->is_string());
    json config = json::parse(text->get<std::string>());
    EXPECT_EQ(config["mcpServers"]["mizzlet"]["command"], std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(config["mcpServers"]["mizzlet"]["env"]["MIZZLET_PORT"], "27524");
}

TEST_F(BridgeCommands, SyncStoresThePageStateAndRefusesMissingArguments) {
    auto sub = state->subscribe();
    EXPECT_EQ(run("sync_bridge_state",
                  {{"skin", "didi"}, {"keyboard", false}, {"theme", {{"a", 1}}}, {"customPet", nullptr}}),
              json(nullptr));
    json snapshot = bridge::read_bridge_state(*state);
    EXPECT_EQ(snapshot["skin"], "didi");
    EXPECT_EQ(snapshot["showKeyboard"], false);
    EXPECT_EQ(snapshot["theme"], (json{{"a", 1}}));
    EXPECT_TRUE(snapshot["customPet"].is_null());

    for (const char* missing : {"skin", "keyboard", "theme", "customPet"}) {
        json args{{"skin", "cat"}, {"keyboard", true}, {"theme", nullptr}, {"customPet", nullptr}};
        args.erase(missing);
        auto result = run("sync_bridge_state", args);
        ASSERT_FALSE(result) << missing;
        EXPECT_NE(result.error().get<std::string>().find(missing), std::string::npos);
    }
    EXPECT_EQ(bridge::read_bridge_state(*state)["skin"], "didi");
    std::vector<bridge::StreamQueue::Frame> messages;
    (void)sub.receiver.take(messages);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(BridgeCommands, PrivacyCommandSetsTheModeAndTellsThePage) {
    EXPECT_EQ(run("take_pet_commands"), json::array());  // the pet page listens
    EXPECT_EQ(run("set_bridge_privacy", {{"enabled", true}}), json(nullptr));
    EXPECT_TRUE(bridge::read_bridge_state(*state)["privacy"].get<bool>());
    auto events = app.emitted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "pet-mcp");
    EXPECT_FALSE(run("set_bridge_privacy", {{"enabled", "on"}}));
}

TEST_F(BridgeCommands, SwitchPetSkinAcceptsTheSevenSkinsExactly) {
    EXPECT_EQ(run("take_pet_commands"), json::array());  // the pet page listens
    for (const char* skin : {"didi", "cat", "doll", "usagi", "hellokitty", "rilakkuma", "capybara"})
        EXPECT_EQ(run("switch_pet_skin", {{"skin", skin}}), json(nullptr)) << skin;
    for (const char* skin : {"Cat", " cat", "dimo", ""}) {
        auto result = run("switch_pet_skin", {{"skin", skin}});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), json(std::string("不支持的宠物皮肤: ") + skin));
    }
    auto events = app.emitted();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].name, "pet-command");
    // Numbered as they take their place, as every skin switch asked of the page is.
    EXPECT_EQ(events[0].payload, json("agent-skin:didi:1"));
    EXPECT_EQ(events[6].payload, json("agent-skin:capybara:7"));
}

// The page's report echoes the agents' last skin switch it applied: an older one keeps the agent's
// skin; a report without the number is an older page's and counts as before.
TEST_F(BridgeCommands, SyncBridgeStateTakesTheSkinOnlyFromAReportNoOlderThanTheAgentsSwitch) {
    EXPECT_EQ(run("take_pet_commands"), json::array());
    const auto report = [&](const char* skin, json echoed) {
        json args{{"skin", skin}, {"keyboard", true}, {"theme", nullptr}, {"customPet", nullptr}};
        if (!echoed.is_null()) args["skinSwitch"] = echoed;
        return run("sync_bridge_state", args);
    };
    auto skin = [&] { return bridge::read_bridge_state(*state)["skin"]; };
    ASSERT_TRUE(bridge::dispatch_bridge_tool(*state, app, "switch_skin", json{{"skin", "usagi"}}));
    EXPECT_EQ(report("cat", 0u), json(nullptr));
    EXPECT_EQ(skin(), "usagi");
    EXPECT_EQ(report("usagi", 1u), json(nullptr));
    EXPECT_EQ(report("cat", nullptr), json(nullptr));
    EXPECT_EQ(skin(), "cat");
    EXPECT_FALSE(report("doll", -1));
    EXPECT_FALSE(report("doll", "1"));
    EXPECT_EQ(skin(), "cat");
}

}  // namespace

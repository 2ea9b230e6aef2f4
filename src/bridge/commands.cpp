#include "bridge/commands.hpp"

#include "bridge/events.hpp"
#include "bridge/input_relay.hpp"
#include "bridge/pet_commands.hpp"
#include "bridge/tools.hpp"
#include "common/process.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

namespace {

// A missing or null value gives nothing.
std::optional<json> optional_value(const json& value) {
    return value.is_null() ? std::nullopt : std::optional<json>(value);
}

shell::CommandResult get_obs_url(shell::App& app, const shell::CommandCall&) {
    auto url = obs_url(*app.state<BridgeState>());
    return url ? json(*url) : json(nullptr);
}

shell::CommandResult get_mcp_config(shell::App& app, const shell::CommandCall&) {
    return json(mcp_config_text(common::executable_path(), app.state<BridgeState>()->port.load()));
}

shell::CommandResult sync_bridge_state(shell::App& app, const shell::CommandCall& call) {
    shell::CommandArgs args(call);
    auto skin = args.text("skin");
    if (!skin) return std::unexpected(skin.error());
    auto keyboard = args.boolean("keyboard");
    if (!keyboard) return std::unexpected(keyboard.error());
    auto theme = args.value("theme");
    if (!theme) return std::unexpected(theme.error());
    auto custom_pet = args.value("customPet");
    if (!custom_pet) return std::unexpected(custom_pet.error());
    auto skin_switch = args.optional_integer("skinSwitch");
    if (!skin_switch) return std::unexpected(skin_switch.error());
    apply_bridge_sync(*app.state<BridgeState>(), std::move(*skin), *keyboard, optional_value(*theme),
                      optional_value(*custom_pet), *skin_switch);
    // The page saves a switch as it takes it, so it reports one it applied only once saved.
    if (auto queue = app.try_state<PetCommandQueue>(); queue && *skin_switch) queue->skin_saved(**skin_switch);
    return json(nullptr);
}

shell::CommandResult set_bridge_privacy(shell::App& app, const shell::CommandCall& call) {
    auto enabled = shell::CommandArgs(call).boolean("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    set_bridge_privacy_state(*app.state<BridgeState>(), app, *enabled);
    return json(nullptr);
}

shell::CommandResult switch_pet_skin(shell::App& app, const shell::CommandCall& call) {
    auto skin = shell::CommandArgs(call).text("skin");
    if (!skin) return std::unexpected(skin.error());
    if (!is_builtin_skin(*skin)) return std::unexpected(json("不支持的宠物皮肤: " + *skin));
    // Asked for by another window (the cursor studio), not picked by the user.
    (void)emit_pet_command(app, "agent-skin:" + *skin);
    return json(nullptr);
}

}  // namespace

std::optional<std::string> obs_url(const BridgeState& state) {
    auto credentials = state.credentials();
    if (!credentials) return std::nullopt;
    return "http://127.0.0.1:" + std::to_string(state.port.load()) + "/obs#key=" + credentials->obs_key;
}

std::string mcp_config_text(const std::optional<std::filesystem::path>& executable, std::uint16_t port) {
    // Without /proc the path is unknown; the installed program is found on PATH by its name.
    json server{{"args", json::array({"--mcp"})},
                {"command", executable ? executable->string() : std::string("mizzlet")}};
    if (port != kDefaultBridgePort) server["env"] = json{{"MIZZLET_PORT", std::to_string(port)}};
    json config{{"mcpServers", {{"mizzlet", std::move(server)}}}};
    return config.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// The pet's state for the OBS page, a workshop pet's blueprint included.
constexpr std::size_t kBridgeStateCallBytes = std::size_t(8) << 20;

std::vector<shell::CommandEntry> bridge_commands() {
    using shell::CommandMode;
    return {
        {"get_obs_url", CommandMode::Main, get_obs_url},
        {"get_mcp_config", CommandMode::Main, get_mcp_config},
        {"sync_bridge_state", CommandMode::Main, sync_bridge_state, kBridgeStateCallBytes},
        {"set_bridge_privacy", CommandMode::Main, set_bridge_privacy},
        {"switch_pet_skin", CommandMode::Main, switch_pet_skin},
        {"take_pet_commands", CommandMode::Main, take_pet_commands_command},
    };
}

}  // namespace mizzlet::bridge

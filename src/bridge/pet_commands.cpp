#include "bridge/pet_commands.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "bridge/bridge_state.hpp"

namespace mizzlet::bridge {

namespace {

constexpr std::string_view kAgentSkin = "agent-skin:";

}  // namespace

bool PetCommandQueue::hold(std::string_view id) { return hold_item(nlohmann::json(std::string(id))); }

bool PetCommandQueue::hold_request(const nlohmann::json& payload) {
    return hold_item(nlohmann::json{{"mcp", payload}});
}

bool PetCommandQueue::hold_menu_action(const nlohmann::json& payload) {
    return hold_item(nlohmann::json{{"menu", payload}});
}

bool PetCommandQueue::hold_item(nlohmann::json item) {
    std::lock_guard lock(mutex_);
    if (page_listens_) return false;
    if (held_.size() == kMaxHeldPetCommands) held_.pop_front();
    held_.push_back(std::move(item));
    return true;
}

std::vector<nlohmann::json> PetCommandQueue::take() {
    std::lock_guard lock(mutex_);
    page_listens_ = true;
    std::vector<nlohmann::json> out(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
    held_.clear();
    return out;
}

void PetCommandQueue::page_gone() {
    std::lock_guard lock(mutex_);
    page_listens_ = false;
}

void PetCommandQueue::give_back(std::vector<nlohmann::json> items) {
    std::lock_guard lock(mutex_);
    if (page_listens_) return;
    held_.insert(held_.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    while (held_.size() > kMaxHeldPetCommands) held_.pop_front();
}

std::string agent_skin_command(std::string_view skin, std::uint64_t skin_switch) {
    return std::string(kAgentSkin) + std::string(skin) + ":" + std::to_string(skin_switch);
}

std::optional<std::uint64_t> agent_skin_switch(std::string_view id) {
    if (!id.starts_with(kAgentSkin)) return std::nullopt;
    auto colon = id.find(':', kAgentSkin.size());
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = id.substr(colon + 1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::vector<nlohmann::json> take_pet_commands(shell::App& app) {
    auto& queue = *app.state<PetCommandQueue>();
    auto bridge = app.try_state<BridgeState>();
    if (!bridge) return queue.take();
    // Under the mirror lock: an agent's switch is numbered and kept (or sent) in one step.
    return bridge->update([&](BridgeMirror& m, Outbox&) {
        std::vector<nlohmann::json> items = queue.take();
        std::uint64_t latest = 0;
        for (const auto& item : items)
            if (item.is_string())
                latest = std::max(latest, agent_skin_switch(item.get_ref<const std::string&>()).value_or(0));
        m.skin_switch = latest;
        return items;
    });
}

shell::CommandResult take_pet_commands_command(shell::App& app, const shell::CommandCall& call) {
    std::vector<nlohmann::json> items = take_pet_commands(app);
    if (!items.empty())
        call.reply.when_delivered([queue = app.state<PetCommandQueue>(), items](bool reached) mutable {
            if (!reached) queue->give_back(std::move(items));
        });
    return nlohmann::json(std::move(items));
}

void on_pet_window_event(shell::App& app, const shell::Window& window, shell::WindowEvent event) {
    if (event != shell::WindowEvent::PageGone || window.label() != "main") return;
    if (auto queue = app.try_state<PetCommandQueue>()) queue->page_gone();
}

}  // namespace mizzlet::bridge

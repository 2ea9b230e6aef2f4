#include "bridge/pet_commands.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "bridge/bridge_state.hpp"

namespace mizzlet::bridge {

namespace {

constexpr std::string_view kAgentSkin = "agent-skin:";

}  // namespace

bool PetCommandQueue::hold(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (page_listens_) return false;
    if (held_.size() == kMaxHeldPetCommands) held_.pop_front();
    held_.emplace_back(id);
    return true;
}

std::vector<std::string> PetCommandQueue::take() {
    std::lock_guard lock(mutex_);
    page_listens_ = true;
    std::vector<std::string> out(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
    held_.clear();
    return out;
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

std::vector<std::string> take_pet_commands(shell::App& app) {
    auto& queue = *app.state<PetCommandQueue>();
    auto bridge = app.try_state<BridgeState>();
    if (!bridge) return queue.take();
    // Under the mirror lock: an agent's switch is numbered and kept (or sent) in one step.
    return bridge->update([&](BridgeMirror& m, Outbox&) {
        std::vector<std::string> ids = queue.take();
        std::uint64_t latest = 0;
        for (const auto& id : ids) latest = std::max(latest, agent_skin_switch(id).value_or(0));
        m.skin_switch = latest;
        return ids;
    });
}

}  // namespace mizzlet::bridge

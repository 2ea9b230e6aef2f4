#include "bridge/pet_commands.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "bridge/bridge_state.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

namespace {

constexpr std::string_view kUserSkin = "skin:";
constexpr std::string_view kAgentSkin = "agent-skin:";

// The number after the skin of "<prefix><skin>:<n>".
std::optional<std::uint64_t> numbered_skin(std::string_view id) {
    for (std::string_view prefix : {kUserSkin, kAgentSkin}) {
        if (!id.starts_with(prefix)) continue;
        auto colon = id.find(':', prefix.size());
        if (colon == std::string_view::npos) return std::nullopt;
        std::string_view digits = id.substr(colon + 1);
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

bool PetCommandQueue::hold(nlohmann::json item) {
    std::lock_guard lock(mutex_);
    note_skin_switch(item);
    if (page_listens_) return false;
    if (held_.size() == kMaxHeldPetCommands) {
        held_.pop_front();
        if (carried_ > 0) --carried_;
    }
    held_.push_back(std::move(item));
    return true;
}

bool PetCommandQueue::keep_lost(nlohmann::json item) {
    std::lock_guard lock(mutex_);
    note_skin_switch(item);
    if (page_listens_) return false;
    std::vector<nlohmann::json> one;
    one.push_back(std::move(item));
    insert_carried(std::move(one));
    return true;
}

std::vector<nlohmann::json> PetCommandQueue::take() {
    std::lock_guard lock(mutex_);
    page_listens_ = true;
    carried_ = 0;
    std::vector<nlohmann::json> out(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
    held_.clear();
    if (unsaved_skin_ && std::none_of(out.begin(), out.end(), [&](const nlohmann::json& item) {
            return skin_switch_of(item).value_or(0) >= unsaved_skin_->first;
        }))
        out.insert(out.begin(), unsaved_skin_->second);
    return out;
}

void PetCommandQueue::page_gone() {
    std::lock_guard lock(mutex_);
    page_listens_ = false;
}

void PetCommandQueue::give_back(std::vector<nlohmann::json> items) {
    std::lock_guard lock(mutex_);
    if (page_listens_) return;
    insert_carried(std::move(items));
}

void PetCommandQueue::skin_saved(std::uint64_t skin_switch) {
    std::lock_guard lock(mutex_);
    saved_skin_switch_ = std::max(saved_skin_switch_, skin_switch);
    if (unsaved_skin_ && unsaved_skin_->first <= saved_skin_switch_) unsaved_skin_.reset();
}

void PetCommandQueue::note_skin_switch(const nlohmann::json& item) {
    auto number = skin_switch_of(item);
    if (!number || *number <= saved_skin_switch_ || (unsaved_skin_ && *number <= unsaved_skin_->first)) return;
    unsaved_skin_.emplace(*number, item);
}

void PetCommandQueue::insert_carried(std::vector<nlohmann::json> items) {
    const auto at = held_.begin() + static_cast<std::ptrdiff_t>(carried_);
    carried_ += items.size();
    held_.insert(at, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    while (held_.size() > kMaxHeldPetCommands) {
        held_.pop_front();
        if (carried_ > 0) --carried_;
    }
}

nlohmann::json numbered_skin_switch(nlohmann::json item, std::uint64_t skin_switch) {
    if (item.is_string()) {
        const std::string& id = item.get_ref<const std::string&>();
        const std::size_t prefix = id.starts_with(kAgentSkin) ? kAgentSkin.size() : kUserSkin.size();
        // Whatever number the id came with gives way to this one.
        return id.substr(0, id.find(':', prefix)) + ":" + std::to_string(skin_switch);
    }
    item["menu"]["skinSwitch"] = skin_switch;
    return item;
}

bool is_skin_switch(const nlohmann::json& item) {
    if (item.is_string()) {
        const std::string& id = item.get_ref<const std::string&>();
        return id.starts_with(kUserSkin) || id.starts_with(kAgentSkin);
    }
    if (!item.is_object()) return false;
    auto menu = item.find("menu");
    return menu != item.end() && menu->is_object() && menu->value("act", json()) == "skin";
}

std::optional<std::uint64_t> skin_switch_of(const nlohmann::json& item) {
    if (item.is_string()) return numbered_skin(item.get_ref<const std::string&>());
    if (!is_skin_switch(item)) return std::nullopt;
    const auto& menu = item["menu"];
    auto number = menu.find("skinSwitch");
    if (number == menu.end() || !number->is_number_integer() || number->get<std::int64_t>() < 0) return std::nullopt;
    return number->get<std::uint64_t>();
}

std::vector<nlohmann::json> take_pet_commands(shell::App& app) {
    auto& queue = *app.state<PetCommandQueue>();
    auto bridge = app.try_state<BridgeState>();
    if (!bridge) return queue.take();
    // Under the mirror lock: an agent's switch is numbered and kept (or sent) in one step.
    return bridge->update([&](BridgeMirror& m, Outbox&) {
        std::vector<nlohmann::json> items = queue.take();
        std::uint64_t latest = 0;
        for (const auto& item : items) latest = std::max(latest, skin_switch_of(item).value_or(0));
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

#include "bridge/bridge_state.hpp"

#include <algorithm>
#include <unordered_set>

#include "common/json.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

bool StreamQueue::offer(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        if (reader_gone_ || texts_.size() >= kSubscriberQueueCapacity) return false;
        texts_.push_back(text);
    }
    ready_.notify_one();
    return true;
}

StreamQueue::Wait StreamQueue::next(std::string& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !texts_.empty() || sender_gone_; });
    if (!texts_.empty()) {
        out = std::move(texts_.front());
        texts_.pop_front();
        return Wait::Message;
    }
    return sender_gone_ ? Wait::Closed : Wait::TimedOut;
}

void StreamQueue::close_sender() {
    {
        std::lock_guard lock(mutex_);
        sender_gone_ = true;
    }
    ready_.notify_all();
}

void StreamQueue::close_reader() {
    std::lock_guard lock(mutex_);
    reader_gone_ = true;
    texts_.clear();
}

std::optional<BridgeCredentials> BridgeState::credentials() const {
    std::lock_guard lock(once_mutex_);
    return credentials_;
}

bool BridgeState::set_credentials(BridgeCredentials value) {
    std::lock_guard lock(once_mutex_);
    if (credentials_) return false;
    credentials_ = std::move(value);
    return true;
}

void BridgeState::set_quota_provider(QuotaProvider provider) {
    std::lock_guard lock(once_mutex_);
    quota_provider_ = std::move(provider);
}

QuotaProvider BridgeState::quota_provider() const {
    std::lock_guard lock(once_mutex_);
    return quota_provider_;
}

std::shared_ptr<BridgeState> make_bridge_state() { return std::make_shared<BridgeState>(); }

namespace {

json or_null(const std::optional<json>& value) { return value ? *value : json(nullptr); }

json merged_statuses(const BridgeMirror& mirror) {
    return json(merge_ai_statuses(mirror.ai_statuses, mirror.ai_progress));
}

json ai_message(json merged) { return json{{"payload", std::move(merged)}, {"type", "ai"}}; }

}  // namespace

json bridge_state_json(const BridgeMirror& mirror) {
    return json{{"aiStatuses", merged_statuses(mirror)},
                {"customPet", or_null(mirror.custom_pet)},
                {"lastBubble", or_null(mirror.last_bubble)},
                {"ok", true},
                {"privacy", mirror.privacy},
                {"shield", mirror.shield},
                {"showKeyboard", mirror.show_keyboard},
                {"skin", mirror.skin},
                {"theme", or_null(mirror.theme)}};
}

json read_bridge_state(BridgeState& state) {
    std::lock_guard lock(state.mirror_mutex);
    return bridge_state_json(state.mirror);
}

std::vector<json> merge_ai_statuses(const std::vector<json>& statuses, const std::map<std::string, json>& progress) {
    std::vector<json> merged;
    merged.reserve(statuses.size() + progress.size());
    std::unordered_set<std::string> listed;
    for (const json& status : statuses) {
        const json* id = nullptr;
        if (status.is_object()) {
            auto it = status.find("id");
            if (it != status.end() && it->is_string()) id = &*it;
        }
        if (id == nullptr) {
            merged.push_back(status);
            continue;
        }
        const std::string& key = id->get_ref<const std::string&>();
        listed.insert(key);
        auto entry = progress.find(key);
        merged.push_back(entry != progress.end() ? entry->second : status);
    }
    for (const auto& [id, entry] : progress)
        if (!listed.contains(id)) merged.push_back(entry);
    return merged;
}

void bridge_broadcast(BridgeState& state, const json& message) {
    const std::string text = common::dump_compact(message);
    std::lock_guard lock(state.subscribers_mutex);
    auto& list = state.subscribers;
    auto gone = std::remove_if(list.begin(), list.end(), [&](const std::shared_ptr<StreamQueue>& queue) {
        if (queue->offer(text)) return false;
        queue->close_sender();
        return true;
    });
    list.erase(gone, list.end());
}

Subscription subscribe(BridgeState& state) {
    std::lock_guard mirror_lock(state.mirror_mutex);
    std::lock_guard list_lock(state.subscribers_mutex);
    auto queue = std::make_shared<StreamQueue>();
    state.subscribers.push_back(queue);
    return Subscription{StreamReceiver(std::move(queue)), bridge_state_json(state.mirror)};
}

void apply_bridge_sync(BridgeState& state, std::string skin, bool keyboard, std::optional<json> theme,
                       std::optional<json> custom_pet) {
    std::lock_guard lock(state.mirror_mutex);
    BridgeMirror& m = state.mirror;
    m.skin = std::move(skin);
    m.show_keyboard = keyboard;
    m.theme = std::move(theme);
    m.custom_pet = std::move(custom_pet);
    // Broadcast under the lock, so the stream sees configurations in the order they were made.
    bridge_broadcast(state, json{{"customPet", or_null(m.custom_pet)},
                                 {"privacy", m.privacy},
                                 {"showKeyboard", m.show_keyboard},
                                 {"skin", m.skin},
                                 {"theme", or_null(m.theme)},
                                 {"type", "config"}});
}

void set_ai_statuses(BridgeState& state, json statuses) {
    std::vector<json> list;
    if (statuses.is_array()) {
        list.reserve(statuses.size());
        for (json& status : statuses) list.push_back(std::move(status));
    }
    json merged;
    {
        std::lock_guard lock(state.mirror_mutex);
        state.mirror.ai_statuses = std::move(list);
        merged = merged_statuses(state.mirror);
    }
    bridge_broadcast(state, ai_message(std::move(merged)));
}

bool remove_ai_progress(BridgeState& state, std::string_view tool_id) {
    std::lock_guard lock(state.mirror_mutex);
    auto& progress = state.mirror.ai_progress;
    auto it = progress.find(std::string(tool_id));
    if (it == progress.end()) return false;
    progress.erase(it);
    bridge_broadcast(state, ai_message(merged_statuses(state.mirror)));
    return true;
}

}  // namespace mizzlet::bridge

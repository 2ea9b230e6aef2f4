#include "bridge/bridge_state.hpp"

#include <algorithm>
#include <unordered_set>

#include "bridge/stream_hub.hpp"

namespace mizzlet::bridge {

using nlohmann::json;

bool StreamQueue::offer(const Frame& frame) {
    std::lock_guard lock(mutex_);
    if (frames_.size() >= kSubscriberQueueCapacity) return false;
    frames_.push_back(frame);
    return true;
}

bool StreamQueue::take(std::vector<Frame>& out) {
    std::lock_guard lock(mutex_);
    out.insert(out.end(), std::make_move_iterator(frames_.begin()), std::make_move_iterator(frames_.end()));
    frames_.clear();
    return !sender_gone_;
}

void StreamQueue::close_sender() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
}

StreamReceiver::~StreamReceiver() {
    if (queue_) state_->unsubscribe(queue_.get());
}

BridgeState::BridgeState() = default;
BridgeState::~BridgeState() = default;

void BridgeState::deliver(const Outbox& messages) {
    if (messages.empty() || subscribers_.empty()) return;
    for (const json& message : messages) {
        const auto frame = std::make_shared<const std::string>(stream_frame(message));
        std::erase_if(subscribers_, [&](const std::shared_ptr<StreamQueue>& queue) {
            if (queue->offer(frame)) return false;
            queue->close_sender();  // fallen behind: it gets what it has, then its stream ends
            return true;
        });
    }
    if (hub_) hub_->wake();
}

void BridgeState::broadcast(json message) {
    update([&](BridgeMirror&, Outbox& out) { out.push_back(std::move(message)); });
}

Subscription BridgeState::subscribe() {
    std::lock_guard lock(mirror_mutex_);
    auto queue = std::make_shared<StreamQueue>();
    subscribers_.push_back(queue);
    return Subscription{StreamReceiver(*this, std::move(queue)), bridge_state_json(mirror_)};
}

void BridgeState::unsubscribe(const StreamQueue* queue) {
    std::lock_guard lock(mirror_mutex_);
    std::erase_if(subscribers_, [&](const std::shared_ptr<StreamQueue>& q) { return q.get() == queue; });
}

std::size_t BridgeState::subscriber_count() const {
    std::lock_guard lock(mirror_mutex_);
    return subscribers_.size();
}

StreamHub& BridgeState::stream_hub() {
    std::lock_guard lock(mirror_mutex_);
    if (!hub_) hub_ = std::make_unique<StreamHub>(*this);
    return *hub_;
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

void BridgeState::set_page_lookup(PageLookup lookup) {
    std::lock_guard lock(once_mutex_);
    page_lookup_ = std::move(lookup);
}

PageLookup BridgeState::page_lookup() const {
    std::lock_guard lock(once_mutex_);
    return page_lookup_;
}

std::shared_ptr<BridgeState> make_bridge_state() { return std::make_shared<BridgeState>(); }

namespace {

json or_null(const std::optional<json>& value) { return value ? *value : json(nullptr); }

json merged_statuses(const BridgeMirror& mirror) {
    return json(merge_ai_statuses(mirror.ai_statuses, mirror.ai_progress));
}

}  // namespace

std::uint64_t ask_skin_switch(BridgeMirror& mirror) { return mirror.skin_switch = ++mirror.skin_switches; }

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

json read_bridge_state(const BridgeState& state) {
    return state.read([](const BridgeMirror& mirror) { return bridge_state_json(mirror); });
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

json ai_message(const BridgeMirror& mirror) { return json{{"payload", merged_statuses(mirror)}, {"type", "ai"}}; }

void apply_bridge_sync(BridgeState& state, std::string skin, bool keyboard, std::optional<json> theme,
                       std::optional<json> custom_pet, std::optional<std::uint64_t> skin_switch) {
    state.update([&](BridgeMirror& m, Outbox& out) {
        if (!skin_switch || *skin_switch >= m.skin_switch) {
            m.skin = std::move(skin);
            m.custom_pet = std::move(custom_pet);
        }
        m.show_keyboard = keyboard;
        m.theme = std::move(theme);
        out.push_back(json{{"customPet", or_null(m.custom_pet)},
                           {"privacy", m.privacy},
                           {"showKeyboard", m.show_keyboard},
                           {"skin", m.skin},
                           {"theme", or_null(m.theme)},
                           {"type", "config"}});
    });
}

void set_ai_statuses(BridgeState& state, json statuses) {
    std::vector<json> list;
    if (statuses.is_array()) {
        list.reserve(statuses.size());
        for (json& status : statuses) list.push_back(std::move(status));
    }
    state.update([&](BridgeMirror& m, Outbox& out) {
        m.ai_statuses = std::move(list);
        out.push_back(ai_message(m));
    });
}

bool remove_ai_progress(BridgeState& state, std::string_view tool_id) {
    return state.update([&](BridgeMirror& m, Outbox& out) {
        if (m.ai_progress.erase(std::string(tool_id)) == 0) return false;
        out.push_back(ai_message(m));
        return true;
    });
}

}  // namespace mizzlet::bridge

// The pet state mirrored for bridge clients, the credentials and port of the running bridge,
// and the event-stream subscribers that every change of the mirror is broadcast to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time.hpp"

namespace mizzlet::bridge {

using MonoTime = std::chrono::steady_clock::time_point;
using MonoClock = std::function<MonoTime()>;

inline constexpr std::uint16_t kDefaultBridgePort = 27520;
inline constexpr std::size_t kSubscriberQueueCapacity = 128;

struct BridgeCredentials {
    std::string obs_key;  // as read from obs.key, letter case kept
    std::string token;    // 32 lower-case hexadecimal digits, new at every start
};

struct BridgeMirror {
    std::string skin = "capybara";
    std::vector<nlohmann::json> ai_statuses;  // the AI monitor's latest statuses
    std::optional<MonoTime> privacy_changed_at;
    std::optional<nlohmann::json> theme;
    std::optional<nlohmann::json> custom_pet;
    std::optional<nlohmann::json> last_bubble;
    std::set<std::uint32_t> shown_keys;  // keys whose key-down went out with its label
    std::map<std::string, nlohmann::json> ai_progress;
    bool show_keyboard = true;
    bool privacy = false;
    bool shield = false;
    bool shield_auto = false;
    bool shield_manual = false;
};

// The waits of the server. A client that stops reading costs its connection after
// `send_timeout`, never a thread for good.
struct BridgeTimings {
    std::chrono::milliseconds receive_timeout{3000};
    std::chrono::milliseconds send_timeout{10000};
    std::chrono::milliseconds keepalive_interval{15000};
};

// The bridge's quota board (`BridgeQuotaSnapshot`), or the overview's error text.
using QuotaProvider = std::function<std::expected<nlohmann::json, std::string>()>;

// One event stream's queue: bounded, filled by broadcasts, drained by the stream's thread.
class StreamQueue {
public:
    enum class Wait { Message, TimedOut, Closed };

    // False when the queue is full or its reader has gone; the sender then drops it.
    bool offer(const std::string& text);
    // The reader waits up to `timeout`; Closed once the sender dropped it and it is empty.
    Wait next(std::string& out, std::chrono::milliseconds timeout);
    void close_sender();
    void close_reader();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> texts_;
    bool sender_gone_ = false;
    bool reader_gone_ = false;
};

// The reading end of a subscription. Dropping it tells the next broadcast to remove the queue.
class StreamReceiver {
public:
    explicit StreamReceiver(std::shared_ptr<StreamQueue> queue) : queue_(std::move(queue)) {}
    ~StreamReceiver() {
        if (queue_) queue_->close_reader();
    }
    StreamReceiver(StreamReceiver&&) noexcept = default;
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;

    StreamQueue::Wait next(std::string& out, std::chrono::milliseconds timeout) {
        return queue_->next(out, timeout);
    }

private:
    std::shared_ptr<StreamQueue> queue_;
};

struct BridgeState {
    // Lock order: mirror_mutex before subscribers_mutex, never the reverse.
    std::mutex mirror_mutex;
    BridgeMirror mirror;

    std::mutex subscribers_mutex;
    std::vector<std::shared_ptr<StreamQueue>> subscribers;

    // Lock-free copies for the input threads; written under mirror_mutex.
    std::atomic<std::uint64_t> shield_generation{0};
    std::atomic<bool> shield_active{false};

    std::atomic<std::uint16_t> port{kDefaultBridgePort};

    // Event-stream connections being served; waitable (std::atomic::wait) by whoever must know
    // that a stream thread has let go.
    std::atomic<std::size_t> open_streams{0};

    // Set before the server starts and only read afterwards.
    BridgeTimings timings;
    MonoClock monotonic_now = [] { return std::chrono::steady_clock::now(); };
    common::ClockMs wall_now = common::unix_now_ms;

    // Set once by the bridge start; nothing when the bridge has not (yet) started.
    std::optional<BridgeCredentials> credentials() const;
    // False, and nothing changes, when credentials were already set.
    bool set_credentials(BridgeCredentials value);

    void set_quota_provider(QuotaProvider provider);
    QuotaProvider quota_provider() const;

private:
    mutable std::mutex once_mutex_;
    std::optional<BridgeCredentials> credentials_;
    QuotaProvider quota_provider_;
};

// A state with the start-up defaults: skin "capybara", keyboard shown, privacy and shield off,
// nothing mirrored yet, port 27520, no credentials.
std::shared_ptr<BridgeState> make_bridge_state();

// The mirror as bridge clients see it (`BridgeStateSnapshot`). The caller holds the mirror lock.
nlohmann::json bridge_state_json(const BridgeMirror& mirror);
// Locks the mirror and returns its snapshot.
nlohmann::json read_bridge_state(BridgeState& state);

// The monitor's statuses with progress entries put in place of the status of the same id;
// entries for other ids follow at the end.
std::vector<nlohmann::json> merge_ai_statuses(const std::vector<nlohmann::json>& statuses,
                                              const std::map<std::string, nlohmann::json>& progress);

// Sends one message to every open stream without waiting; full or abandoned queues are dropped.
void bridge_broadcast(BridgeState& state, const nlohmann::json& message);

struct Subscription {
    StreamReceiver receiver;
    nlohmann::json snapshot;  // the mirror at the moment of subscribing
};
// Joins the stream list under both locks, so every later change arrives through the queue and
// every earlier one is in the snapshot.
Subscription subscribe(BridgeState& state);

// The pet page's own report of what it shows ("sync_bridge_state").
void apply_bridge_sync(BridgeState& state, std::string skin, bool keyboard, std::optional<nlohmann::json> theme,
                       std::optional<nlohmann::json> custom_pet);

// The AI monitor's publishing step: replace the statuses (a JSON array; anything else counts as
// no statuses), merge with the progress entries and broadcast the merged list as an "ai" message.
void set_ai_statuses(BridgeState& state, nlohmann::json statuses);

// Removes an agent's progress entry; when there was one, broadcasts the new merged list.
bool remove_ai_progress(BridgeState& state, std::string_view tool_id);

}  // namespace mizzlet::bridge

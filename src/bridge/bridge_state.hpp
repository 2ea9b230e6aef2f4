// The pet state mirrored for bridge clients, the credentials and port of the running bridge,
// and the event-stream subscribers that every change of the mirror is sent to.
#pragma once

#include <atomic>
#include <chrono>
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
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/bridge_port.hpp"
#include "common/time.hpp"

namespace mizzlet::bridge {

// Agents' progress entries kept at once (set_ai_progress); the least recently updated goes first.
inline constexpr std::size_t kMaxAiProgressEntries = 32;

using MonoTime = std::chrono::steady_clock::time_point;
using MonoClock = std::function<MonoTime()>;

inline constexpr std::uint16_t kDefaultBridgePort = common::kBridgeFirstPort;
inline constexpr std::size_t kSubscriberQueueCapacity = 128;

struct BridgeCredentials {
    std::string obs_key;  // as read from obs.key, letter case kept
    std::string token;    // 32 lower-case hexadecimal digits, new at every start
};

struct BridgeMirror {
    std::string skin = "capybara";
    // The number of the last skin switch asked of the page (an agent's switch_skin, the tray's,
    // the control centre's, another window's), 0 before one or after a page started again with
    // none to apply. The page's state reports echo the last number it applied; an older echo
    // leaves `skin` and `custom_pet` alone.
    std::uint64_t skin_switch = 0;
    // The skin switches numbered so far: the next one's number follows it.
    std::uint64_t skin_switches = 0;
    std::vector<nlohmann::json> ai_statuses;  // the AI monitor's latest statuses
    std::optional<MonoTime> privacy_changed_at;
    std::optional<nlohmann::json> theme;
    std::optional<nlohmann::json> custom_pet;
    std::optional<nlohmann::json> last_bubble;
    std::set<std::uint32_t> shown_keys;                 // keys whose key-down went out with its label
    std::map<std::string, nlohmann::json> ai_progress;  // at most kMaxAiProgressEntries
    bool show_keyboard = true;
    bool privacy = false;
    bool shield = false;
    bool shield_auto = false;
    bool shield_manual = false;
};

// The waits of the server. A client that stops reading costs its connection after
// `send_timeout`; one that trickles its request in, after `request_timeout`.
struct BridgeTimings {
    std::chrono::milliseconds receive_timeout{3000};   // each wait for more of a request
    std::chrono::milliseconds request_timeout{10000};  // the whole request, however it arrives
    std::chrono::milliseconds send_timeout{10000};
    std::chrono::milliseconds keepalive_interval{15000};
};

// How much the bridge holds at once. A burst of clients waits rather than being turned away:
// beyond `max_connections` in hand the rest wait in the kernel's listen backlog. Only past
// `max_sockets` is a connection (or past `max_streams` an event stream) closed unanswered and
// counted in refused_connections.
struct BridgeLimits {
    // Threads that answer the requests that may wait (agent tools, quota board, pages), reused.
    // Requests are read without them, so a slow client holds none; these are for tool calls
    // waiting on the main thread, enough that a few of them do not hold up the pages.
    std::size_t workers = 8;
    // Connections being read, waiting for a worker, answered or written out. Each holds at most
    // a request's head and body (kHttpMaxHead + kHttpMaxBody), which bounds the memory.
    std::size_t max_connections = 1024;
    std::size_t max_streams = 4096;  // open event streams, all written by one thread
    // Connections and streams together; 0: the descriptor limit less a reserve for the rest of
    // the program, set when the bridge starts.
    std::size_t max_sockets = 0;
};

// The bridge's quota board (`BridgeQuotaSnapshot`), or the overview's error text.
using QuotaProvider = std::function<std::expected<nlohmann::json, std::string>()>;

// The page file that answers a relative name ("index.html", "pet-page/main.js"), by the page set's
// own fallbacks; nothing when there is none.
using PageLookup = std::function<std::optional<std::string>(std::string_view name)>;

// One event stream's queue of ready frames ("data: ...\n\n"): bounded, filled under the mirror
// lock, emptied by the thread that writes the stream.
class StreamQueue {
public:
    using Frame = std::shared_ptr<const std::string>;

    // False when the queue is full; the sender then drops it.
    bool offer(const Frame& frame);
    // Moves the waiting frames to the end of `out`, oldest first; false once the sender has
    // dropped the queue (nothing more will come after these).
    bool take(std::vector<Frame>& out);
    void close_sender();

private:
    std::mutex mutex_;
    std::deque<Frame> frames_;
    bool sender_gone_ = false;
};

class BridgeState;

// The reading end of a subscription; dropping it leaves the subscriber list at once.
class StreamReceiver {
public:
    StreamReceiver(BridgeState& state, std::shared_ptr<StreamQueue> queue) : state_(&state), queue_(std::move(queue)) {}
    ~StreamReceiver();
    StreamReceiver(StreamReceiver&& other) noexcept : state_(other.state_), queue_(std::move(other.queue_)) {}
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;
    StreamReceiver& operator=(StreamReceiver&&) = delete;

    bool take(std::vector<StreamQueue::Frame>& out) { return queue_->take(out); }

private:
    BridgeState* state_;
    std::shared_ptr<StreamQueue> queue_;
};

struct Subscription {
    StreamReceiver receiver;
    nlohmann::json snapshot;  // the mirror at the moment of subscribing
};

// The stream messages one change sends, in order.
using Outbox = std::vector<nlohmann::json>;

class StreamHub;

class BridgeState {
public:
    BridgeState();
    ~BridgeState();
    BridgeState(const BridgeState&) = delete;
    BridgeState& operator=(const BridgeState&) = delete;

    // The one way to change the mirror: `change(mirror, outbox)` runs under the mirror lock and
    // what it puts in the outbox is queued to every subscriber before the lock is let go. So
    // every stream sees the changes in the order the mirror took them, and no older message can
    // arrive after a newer one. Returns what `change` returns.
    template <typename Change>
    auto update(Change&& change) {
        std::lock_guard lock(mirror_mutex_);
        Outbox out;
        if constexpr (std::is_void_v<std::invoke_result_t<Change&, BridgeMirror&, Outbox&>>) {
            change(mirror_, out);
            deliver(out);
        } else {
            auto result = change(mirror_, out);
            deliver(out);
            return result;
        }
    }

    // Reads the mirror under its lock.
    template <typename Reader>
    auto read(Reader&& reader) const {
        std::lock_guard lock(mirror_mutex_);
        return reader(std::as_const(mirror_));
    }

    // A message that changes nothing in the mirror (pointer, agent speech), by the same path.
    void broadcast(nlohmann::json message);

    // Joins the subscriber list, so every later change arrives through the queue and every
    // earlier one is in the snapshot.
    Subscription subscribe();
    std::size_t subscriber_count() const;

    // The thread that writes the event streams, started by the first stream.
    StreamHub& stream_hub();

    // Lock-free copies for the input threads; written inside updates.
    std::atomic<std::uint64_t> shield_generation{0};
    std::atomic<bool> shield_active{false};

    std::atomic<std::uint16_t> port{kDefaultBridgePort};

    // Event streams being served; waitable (std::atomic::wait) by whoever must know that a
    // stream has let go.
    std::atomic<std::size_t> open_streams{0};
    // Connections closed unanswered because the bridge already held its limit of sockets or streams.
    std::atomic<std::size_t> refused_connections{0};

    // Set before the server starts and only read afterwards.
    BridgeTimings timings;
    BridgeLimits limits;
    MonoClock monotonic_now = [] { return std::chrono::steady_clock::now(); };
    common::ClockMs wall_now = common::unix_now_ms;

    // Set once by the bridge start; nothing when the bridge has not (yet) started.
    std::optional<BridgeCredentials> credentials() const;
    // False, and nothing changes, when credentials were already set.
    bool set_credentials(BridgeCredentials value);

    void set_quota_provider(QuotaProvider provider);
    QuotaProvider quota_provider() const;

    // The pages that "/obs" and the other page routes serve; without it they answer 404.
    void set_page_lookup(PageLookup lookup);
    PageLookup page_lookup() const;

private:
    friend class StreamReceiver;

    // Queues the messages to every subscriber; the caller holds the mirror lock. A subscriber
    // whose queue is full is dropped.
    void deliver(const Outbox& messages);
    void unsubscribe(const StreamQueue* queue);

    // Lock order: mirror_mutex_ before a queue's own lock, never the reverse.
    mutable std::mutex mirror_mutex_;
    BridgeMirror mirror_;
    std::vector<std::shared_ptr<StreamQueue>> subscribers_;

    mutable std::mutex once_mutex_;
    std::optional<BridgeCredentials> credentials_;
    QuotaProvider quota_provider_;
    PageLookup page_lookup_;

    // Last, so it stops (and its streams leave) while the rest still stands.
    std::unique_ptr<StreamHub> hub_;  // under mirror_mutex_
};

// A state with the start-up defaults: skin "capybara", keyboard shown, privacy and shield off,
// nothing mirrored yet, port 27520, no credentials.
std::shared_ptr<BridgeState> make_bridge_state();

// Numbers a skin switch asked of the page: the mirror waits for the page's word on it.
std::uint64_t ask_skin_switch(BridgeMirror& mirror);

// The mirror as bridge clients see it (`BridgeStateSnapshot`).
nlohmann::json bridge_state_json(const BridgeMirror& mirror);
// Locks the mirror and returns its snapshot.
nlohmann::json read_bridge_state(const BridgeState& state);

// The monitor's statuses with progress entries put in place of the status of the same id;
// entries for other ids follow at the end.
std::vector<nlohmann::json> merge_ai_statuses(const std::vector<nlohmann::json>& statuses,
                                              const std::map<std::string, nlohmann::json>& progress);

// The mirror's merged status list as the "ai" stream message.
nlohmann::json ai_message(const BridgeMirror& mirror);

// The pet page's own report of what it shows ("sync_bridge_state"). `skin_switch` is the last skin
// switch the page applied (nothing from a page that does not say): a report from before the
// latest switch asked keeps the mirror's skin and custom pet, the newer choice.
void apply_bridge_sync(BridgeState& state, std::string skin, bool keyboard, std::optional<nlohmann::json> theme,
                       std::optional<nlohmann::json> custom_pet,
                       std::optional<std::uint64_t> skin_switch = std::nullopt);

// The AI monitor's publishing step: replace the statuses (a JSON array; anything else counts as
// no statuses), merge with the progress entries and broadcast the merged list as an "ai" message.
void set_ai_statuses(BridgeState& state, nlohmann::json statuses);

// Removes an agent's progress entry; when there was one, broadcasts the new merged list.
bool remove_ai_progress(BridgeState& state, std::string_view tool_id);

}  // namespace mizzlet::bridge

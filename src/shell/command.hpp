// A page's call of one of the program's commands, and the reply that answers it exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace mizzlet::shell {

// Replies keep their members in the order they were written: some records the pages receive
// have a fixed key order.
using ReplyValue = nlohmann::ordered_json;

class Reply {
public:
    // Receives (ok, value): the result, or the error value (usually a text).
    using Sink = std::function<void(bool ok, ReplyValue value)>;
    // Told once whether the answer reached the page that asked: false when that page went before
    // the answer ran in it (its web process ended), true once it ran there.
    using Delivered = std::function<void(bool reached)>;
    // A sink that knows whether its answers arrive, and tells `delivered` (when set) so.
    using DeliveringSink = std::function<void(bool ok, ReplyValue value, Delivered delivered)>;

    explicit Reply(Sink sink);
    static Reply delivering(DeliveringSink sink);

    // For an answer that must not be lost unseen: set before answering. A sink that cannot tell
    // says reached as it answers.
    void when_delivered(Delivered told) const;

    // Only the first answer of all copies goes out; later ones are dropped.
    void resolve(ReplyValue value) const { answer(true, std::move(value)); }
    void reject(std::string text) const { answer(false, ReplyValue(std::move(text))); }
    void reject_value(ReplyValue error) const { answer(false, std::move(error)); }
    bool answered() const;

private:
    struct State;
    void answer(bool ok, ReplyValue value) const;
    std::shared_ptr<State> state_;
};

struct CommandCall {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
    bool bytes_payload = false;  // the call carried raw bytes, not a JSON object
    std::string window_label;    // the calling page's window
    Reply reply;
};

}  // namespace mizzlet::shell

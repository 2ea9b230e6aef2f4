#include "shell/command.hpp"

#include <utility>

namespace mizzlet::shell {

struct Reply::State {
    DeliveringSink sink;
    std::atomic<bool> answered{false};
    std::mutex mutex;  // guards `delivered`
    Delivered delivered;

    Delivered take_delivered() {
        std::lock_guard lock(mutex);
        return std::exchange(delivered, nullptr);
    }

    // A call dropped without an answer still settles the page's promise.
    ~State() {
        if (!answered.exchange(true) && sink)
            sink(false, ReplyValue("command ended without an answer"), take_delivered());
    }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) {
    if (!sink) return;
    state_->sink = [sink = std::move(sink)](bool ok, ReplyValue value, Delivered delivered) {
        sink(ok, std::move(value));
        if (delivered) delivered(true);
    };
}

Reply Reply::delivering(DeliveringSink sink) {
    Reply reply{Sink{}};
    reply.state_->sink = std::move(sink);
    return reply;
}

void Reply::when_delivered(Delivered told) const {
    std::lock_guard lock(state_->mutex);
    state_->delivered = std::move(told);
}

void Reply::answer(bool ok, ReplyValue value) const {
    if (state_->answered.exchange(true)) return;
    if (state_->sink) state_->sink(ok, std::move(value), state_->take_delivered());
}

bool Reply::answered() const { return state_->answered.load(); }

}  // namespace mizzlet::shell

#include "shell/command.hpp"

namespace mizzlet::shell {

struct Reply::State {
    Sink sink;
    std::atomic<bool> answered{false};

    // A call dropped without an answer still settles the page's promise.
    ~State() {
        if (!answered.exchange(true) && sink) sink(false, ReplyValue("command ended without an answer"));
    }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Reply::answer(bool ok, ReplyValue value) const {
    if (state_->answered.exchange(true)) return;
    if (state_->sink) state_->sink(ok, std::move(value));
}

bool Reply::answered() const { return state_->answered.load(); }

}  // namespace mizzlet::shell

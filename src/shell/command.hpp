// A page's call of one of the program's commands, and the reply that answers it exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace mizzlet::shell {

class Reply {
public:
    // Receives (ok, value): the result, or the error value (usually a text).
    using Sink = std::function<void(bool ok, nlohmann::json value)>;

    explicit Reply(Sink sink);

    // Only the first answer of all copies goes out; later ones are dropped.
    void resolve(nlohmann::json value) const { answer(true, std::move(value)); }
    void reject(std::string text) const { answer(false, nlohmann::json(std::move(text))); }
    void reject_value(nlohmann::json error) const { answer(false, std::move(error)); }
    bool answered() const;

private:
    struct State;
    void answer(bool ok, nlohmann::json value) const;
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

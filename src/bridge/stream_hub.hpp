// The one thread that writes every event stream. It holds the subscribers' sockets in an epoll
// set, sends the queued messages and the keep-alives without ever blocking on one client, and
// lets a stream go as soon as its client hangs up, stops reading for the send time limit, or
// was dropped by a broadcast for falling behind.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_state.hpp"
#include "common/unique_fd.hpp"

namespace mizzlet::bridge {

// "data: {compact JSON}\n\n"
std::string stream_frame(const nlohmann::json& message);

class StreamHub {
public:
    // Starts the thread; without it (the system refused) every stream is closed at once.
    explicit StreamHub(BridgeState& state);
    // Stops the thread and closes every stream.
    ~StreamHub();
    StreamHub(const StreamHub&) = delete;
    StreamHub& operator=(const StreamHub&) = delete;

    // Takes over a connection whose request was for the stream: the head and the snapshot go
    // out first, then every message. Closed at once, and counted as refused, when the state's
    // limit of streams is reached.
    void add(common::UniqueFd connection);

    // Tells the thread that frames were queued.
    void wake();

private:
    struct Joining {
        common::UniqueFd fd;
        StreamReceiver receiver;
        std::string first;  // the head and the snapshot frame
    };
    class Loop;

    void run();

    BridgeState& state_;
    common::UniqueFd epoll_;
    common::UniqueFd wake_;  // an eventfd in the epoll set

    std::mutex joining_mutex_;
    std::vector<Joining> joining_;
    bool stopping_ = false;

    std::thread thread_;
};

}  // namespace mizzlet::bridge

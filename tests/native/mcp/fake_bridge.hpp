// A loopback listener that plays the desktop instance's bridge for one test: it records what
// each connection sent and answers with fixed bytes, or holds the connection without answering,
// or trickles its answer a byte at a time.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mizzlet::test_support {

class FakeBridge {
public:
    enum class Mode {
        Reply,    // read the request, send the reply bytes, close
        Silent,   // read the request, then hold the connection open without a word
        NoRead,   // accept, then neither read nor write until released
        Trickle,  // read the request, then send the reply's bytes one by one, over and over,
                  // calling `before_each_byte` first, until the client goes
    };

    explicit FakeBridge(std::string reply, Mode mode = Mode::Reply, std::function<void()> before_each_byte = {})
        : reply_(std::move(reply)), mode_(mode), before_each_byte_(std::move(before_each_byte)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~FakeBridge() { release(); }

    FakeBridge(const FakeBridge&) = delete;
    FakeBridge& operator=(const FakeBridge&) = delete;

    std::uint16_t port() const { return port_; }

    // Stops listening, lets go of a held connection and returns what every connection sent.
    std::vector<std::string> requests() {
        release();
        return requests_;
    }

private:
    void release() {
        {
            std::lock_guard lock(mutex_);
            if (released_) return;
            released_ = true;
            if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
        }
        released_cv_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
        thread_.join();
        ::close(listener_);
    }

    void serve() {
        for (;;) {
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            {
                std::lock_guard lock(mutex_);
                if (released_) {
                    ::close(connection);
                    return;
                }
                current_ = connection;
            }
            if (mode_ == Mode::NoRead) {
                std::unique_lock lock(mutex_);
                released_cv_.wait(lock, [this] { return released_; });
            } else {
                std::string request = read_request(connection);
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(request);
                }
                if (mode_ == Mode::Reply) {
                    write_all(connection, reply_);
                } else if (mode_ == Mode::Trickle) {
                    for (std::size_t i = 0;; i = (i + 1) % reply_.size()) {
                        before_each_byte_();
                        if (::send(connection, reply_.data() + i, 1, MSG_NOSIGNAL) != 1) break;
                    }
                } else {
                    char byte;
                    while (::read(connection, &byte, 1) > 0) {
                    }  // until the client gives up
                }
            }
            {
                std::lock_guard lock(mutex_);
                current_ = -1;
            }
            ::close(connection);
        }
    }

    // The head up to the empty line and then Content-Length bytes of body.
    static std::string read_request(int fd) {
        std::string data;
        std::size_t need = std::string::npos;
        char chunk[65536];
        while (need == std::string::npos || data.size() < need) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            data.append(chunk, static_cast<std::size_t>(n));
            auto head_end = data.find("\r\n\r\n");
            if (need == std::string::npos && head_end != std::string::npos) {
                auto at = data.find("Content-Length: ");
                std::size_t length = at < head_end ? std::stoul(data.substr(at + 16)) : 0;
                need = head_end + 4 + length;
            }
        }
        return data;
    }

    static void write_all(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    std::string reply_;
    Mode mode_;
    std::function<void()> before_each_byte_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    int current_ = -1;
    std::vector<std::string> requests_;
};

// An HTTP reply as the bridge writes it.
inline std::string bridge_reply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace mizzlet::test_support

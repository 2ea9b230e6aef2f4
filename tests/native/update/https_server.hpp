// A small HTTPS server on loopback for the updater's tests: a certificate made for the test's
// host names (curl is given it as the only trust anchor), one thread per connection, and
// answers that can stall, break off or leave out their length.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mizzlet::update_test {

// A self-signed certificate for `hosts` and its key, written as PEM files into `dir`.
struct TestCertificate {
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};
TestCertificate make_test_certificate(const std::filesystem::path& dir, const std::vector<std::string>& hosts);

struct Response {
    int status = 200;
    std::string body;
    std::vector<std::string> headers;           // "Name: value"
    bool announce_length = true;                // Content-Length; without it the end of the stream ends the body
    std::size_t cut_after = std::string::npos;  // bytes of the body sent before the connection drops
    bool stall = false;                         // never answer (until the server stops)
};

inline Response reply(int status, std::string body, std::vector<std::string> headers = {}) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// The body's first `cut_after` bytes, then the connection drops; with or without its length.
inline Response broken_off(std::string body, std::size_t cut_after, bool announce_length) {
    Response r = reply(200, std::move(body));
    r.cut_after = cut_after;
    r.announce_length = announce_length;
    return r;
}

inline Response stall() {
    Response r;
    r.stall = true;
    return r;
}

struct Request {
    std::string host;  // the Host header
    std::string path;
    std::string accept;
};

class HttpsServer {
public:
    using Handler = std::function<Response(const Request&)>;

    HttpsServer(const TestCertificate& certificate, Handler handler);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::vector<Request> requests();

private:
    void accept_loop();
    void serve(int fd);

    struct Tls;
    std::unique_ptr<Tls> tls_;
    Handler handler_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<int> open_fds_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace mizzlet::update_test

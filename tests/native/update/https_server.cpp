#include "https_server.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>

namespace mizzlet::update_test {

namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "test server: %s\n", what);
    ERR_print_errors_fp(stderr);
    std::abort();
}

void add_extension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) die("certificate extension");
    X509_EXTENSION_free(ext);
}

template <typename F>
void write_pem(const std::filesystem::path& path, F write) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr || write(f) != 1) die("writing PEM");
    std::fclose(f);
}

}  // namespace

TestCertificate make_test_certificate(const std::filesystem::path& dir, const std::vector<std::string>& hosts) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr) die("key");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(hosts.front().c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    std::string names;
    for (const auto& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, NID_subject_key_identifier, "hash");
    add_extension(cert, NID_subject_alt_name, names);
    if (X509_sign(cert, key, EVP_sha256()) == 0) die("signing");
    TestCertificate out{dir / "server.pem", dir / "server.key"};
    write_pem(out.cert_file, [&](FILE* f) { return PEM_write_X509(f, cert); });
    write_pem(out.key_file,
              [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

struct HttpsServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

HttpsServer::HttpsServer(const TestCertificate& certificate, Handler handler)
    : tls_(std::make_unique<Tls>()), handler_(std::move(handler)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (tls_->ctx == nullptr ||
        SSL_CTX_use_certificate_file(tls_->ctx, certificate.cert_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->ctx, certificate.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        die("TLS context");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        die("listening socket");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    (void)!::write(wake_[1], "x", 1);
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::vector<Request> HttpsServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpsServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

namespace {

std::string header_value(const std::string& head, const std::string& name) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string key = "\r\n" + name + ":";
    auto at = lower.find(key);
    if (at == std::string::npos) return {};
    auto start = head.find_first_not_of(' ', at + key.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

bool send_all(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        int n = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 16384)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

void HttpsServer::serve(int fd) {
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    bool clean_end = false;
    if (SSL_accept(ssl) == 1) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            Request request;
            auto first_space = head.find(' ');
            request.path = head.substr(first_space + 1, head.find(' ', first_space + 1) - first_space - 1);
            request.host = header_value(head, "host");
            request.accept = header_value(head, "accept");
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            Response response = handler_(request);
            if (response.stall) {
                std::unique_lock lock(mutex_);
                stopped_.wait(lock, [this] { return stopping_; });
            } else {
                std::string out = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nConnection: close\r\n";
                for (const auto& h : response.headers) out += h + "\r\n";
                if (response.announce_length) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
                out += "\r\n";
                const bool cut = response.cut_after < response.body.size();
                std::string_view body(response.body);
                if (send_all(ssl, out) && send_all(ssl, cut ? body.substr(0, response.cut_after) : body))
                    clean_end = !cut;
            }
        }
    }
    // A clean end says so (close_notify); a cut one just drops the connection.
    if (clean_end) SSL_shutdown(ssl);
    SSL_free(ssl);
    std::lock_guard lock(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
}

}  // namespace mizzlet::update_test

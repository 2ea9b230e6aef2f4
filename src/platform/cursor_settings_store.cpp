#include "platform/cursor_settings_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "common/json.hpp"

namespace mizzlet::platform {

using nlohmann::json;

namespace {

// The texts the system gives for these faults.
constexpr char kNotFound[] = "The system cannot find the file specified.";
constexpr char kAccessDenied[] = "Access is denied.";

std::optional<RegType> type_from_name(std::string_view name) {
    if (name == "REG_SZ") return RegType::Sz;
    if (name == "REG_EXPAND_SZ") return RegType::ExpandSz;
    if (name == "REG_DWORD") return RegType::Dword;
    return std::nullopt;
}

// A fresh profile has these keys, with no values.
template <typename Keys>
Keys fresh_profile() {
    Keys keys;
    for (const char* key : {kCursorsKey, kCursorSchemesKey, kAccessibilityKey}) keys[key];
    return keys;
}

}  // namespace

std::string_view reg_type_name(RegType type) {
    switch (type) {
        case RegType::Sz: return "REG_SZ";
        case RegType::ExpandSz: return "REG_EXPAND_SZ";
        case RegType::Dword: return "REG_DWORD";
    }
    return "REG_SZ";
}

// Each watch's eventfd; writers of this process signal them all.
struct RegistryStore::Signals {
    std::mutex mutex;
    std::vector<int> fds;

    void notify() {
        std::lock_guard lock(mutex);
        for (int fd : fds) {
            const std::uint64_t one = 1;
            (void)!::write(fd, &one, sizeof one);
        }
    }
};

RegistryStore::RegistryStore(std::filesystem::path file, RegistryFaults faults)
    : file_(std::move(file)), faults_(std::move(faults)), signals_(std::make_shared<Signals>()) {}

RegistryStore::Keys RegistryStore::load() const {
    auto keys = fresh_profile<Keys>();
    if (file_.empty()) return keys;
    auto text = common::read_file(file_, std::size_t(8) << 20);
    if (!text) return keys;
    auto parsed = common::parse_json_strict(*text);
    if (!parsed || !parsed->is_object()) return keys;
    Keys read;
    for (const auto& [key, values] : parsed->items()) {
        if (!values.is_object()) return keys;
        RegValues& out = read[key];
        for (const auto& [name, entry] : values.items()) {
            if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) continue;
            auto type = type_from_name(entry["type"].get<std::string>());
            if (!type || !entry.contains("data")) continue;
            const json& data = entry["data"];
            if (*type == RegType::Dword) {
                if (!data.is_number_unsigned() || data.get<std::uint64_t>() > 0xFFFFFFFFu) continue;
                out[name] = RegValue::dword_value(static_cast<std::uint32_t>(data.get<std::uint64_t>()));
            } else {
                if (!data.is_string()) continue;
                out[name] = RegValue{*type, data.get<std::string>(), 0};
            }
        }
    }
    return read;
}

common::Result<RegKey> RegistryStore::open(std::string_view key, RegAccess access) const {
    if (faults_.open)
        if (auto fault = faults_.open(key, access)) return std::unexpected(*fault);
    if (file_.empty()) return std::unexpected(std::string("unknown path"));
    std::lock_guard lock(mutex_);
    auto keys = load();
    if (!keys.contains(key)) return std::unexpected(std::string(kNotFound));
    return RegKey{std::string(key), access};
}

std::optional<RegValue> RegistryStore::query(const RegKey& key, std::string_view name) const {
    auto all = values(key.name);
    auto it = all.find(name);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

RegValues RegistryStore::values(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto keys = load();
    auto it = keys.find(key);
    return it == keys.end() ? RegValues{} : it->second;
}

common::Result<void> RegistryStore::change(std::string_view key, const std::function<common::Result<void>(Keys&)>& edit) {
    if (file_.empty()) return std::unexpected(std::string("unknown path"));
    {
        std::lock_guard lock(mutex_);
        auto keys = load();
        if (!key.empty() && !keys.contains(key)) return std::unexpected(std::string(kNotFound));
        if (auto done = edit(keys); !done) return done;
        json out = json::object();
        for (const auto& [name, values] : keys) {
            json& entries = out[name] = json::object();
            for (const auto& [value_name, value] : values) {
                json data = value.type == RegType::Dword ? json(value.dword) : json(value.text);
                entries[value_name] = {{"type", reg_type_name(value.type)}, {"data", std::move(data)}};
            }
        }
        std::error_code ec;
        std::filesystem::create_directories(file_.parent_path(), ec);
        auto written = common::write_file_replacing(
            file_, out.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n", 0600);
        if (!written) return written;
    }
    signals_->notify();
    return {};
}

common::Result<void> RegistryStore::set(const RegKey& key, std::string_view name, RegValue value) {
    if (key.access != RegAccess::Write) return std::unexpected(std::string(kAccessDenied));
    if (faults_.write)
        if (auto fault = faults_.write(key.name, name)) return std::unexpected(*fault);
    return change(key.name, [&](Keys& keys) -> common::Result<void> {
        keys.find(key.name)->second[std::string(name)] = std::move(value);
        return {};
    });
}

common::Result<void> RegistryStore::remove(const RegKey& key, std::string_view name) {
    if (key.access != RegAccess::Write) return std::unexpected(std::string(kAccessDenied));
    if (faults_.write)
        if (auto fault = faults_.write(key.name, name)) return std::unexpected(*fault);
    return change(key.name, [&](Keys& keys) -> common::Result<void> {
        auto& values = keys.find(key.name)->second;
        auto it = values.find(name);
        if (it == values.end()) return std::unexpected(std::string(kNotFound));
        values.erase(it);
        return {};
    });
}

common::Result<void> RegistryStore::create_key(std::string_view key) {
    return change({}, [&](Keys& keys) -> common::Result<void> {
        keys[std::string(key)];
        return {};
    });
}

common::Result<void> RegistryStore::delete_key(std::string_view key) {
    return change(key, [&](Keys& keys) -> common::Result<void> {
        keys.erase(keys.find(key));
        return {};
    });
}

common::Result<std::unique_ptr<RegistryStore::Watch>> RegistryStore::watch(const RegKey& key) {
    if (file_.empty()) return std::unexpected(std::string("unknown path"));
    std::unique_ptr<Watch> watch(new Watch(*this, key.name));
    if (watch->event_fd_ < 0) return std::unexpected(std::string(std::strerror(errno)));
    return watch;
}

RegistryStore::Watch::Watch(const RegistryStore& store, std::string key)
    : store_(store), key_(std::move(key)), signals_(store.signals_) {
    seen_ = store_.values(key_);
    event_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event_fd_ >= 0) {
        std::lock_guard lock(signals_->mutex);
        signals_->fds.push_back(event_fd_);
    }
    // Writes of other processes land by a rename into the folder (or a plain write); without
    // inotify only this process's writers wake the watch.
    std::error_code ec;
    std::filesystem::create_directories(store_.file().parent_path(), ec);
    inotify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_fd_ >= 0 &&
        ::inotify_add_watch(inotify_fd_, store_.file().parent_path().c_str(),
                            IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_CREATE) < 0) {
        ::close(inotify_fd_);
        inotify_fd_ = -1;
    }
}

RegistryStore::Watch::~Watch() {
    if (event_fd_ >= 0) {
        std::lock_guard lock(signals_->mutex);
        std::erase(signals_->fds, event_fd_);
        ::close(event_fd_);
    }
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
}

common::Result<bool> RegistryStore::Watch::wait(std::optional<std::chrono::milliseconds> limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
    for (;;) {
        auto now_values = store_.values(key_);
        if (now_values != seen_) {
            seen_ = std::move(now_values);
            return true;
        }
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return false;
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd fds[2] = {{event_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
        const int n = ::poll(fds, inotify_fd_ >= 0 ? 2 : 1, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string(std::strerror(errno)));
        }
        // Drain what woke us; the comparison above decides whether the key changed.
        char buf[4096];
        while (::read(event_fd_, buf, sizeof(std::uint64_t)) > 0) {
        }
        if (inotify_fd_ >= 0)
            while (::read(inotify_fd_, buf, sizeof buf) > 0) {
            }
    }
}

}  // namespace mizzlet::platform

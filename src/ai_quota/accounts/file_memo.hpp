// What a reader found in one of another tool's files, kept while the file stays the same.
// Every board refresh looks into the newest logs again; a log that has not changed since (same
// device, inode, size and times) gives what it gave before, so the answer is the one a fresh
// reading would give, without reading it. A file whose identity cannot be read is read anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ai_monitor/usage/parsed_log_cache.hpp"

namespace mizzlet::ai_quota {

template <typename T>
class FileMemo {
public:
    explicit FileMemo(std::size_t capacity) : capacity_(capacity) {}

    T get(const std::filesystem::path& path, const std::function<T(const std::filesystem::path&)>& read) {
        const auto identity = ai_monitor::file_identity(path);
        if (!identity) return read(path);
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(path.native());
            if (it != entries_.end() && it->second.identity == *identity) {
                it->second.used = ++generation_;
                return it->second.value;
            }
        }
        T value = read(path);  // without the lock: other readers need not wait for this one
        // A file that changed while it was read is not kept: its identity now is another one.
        if (ai_monitor::file_identity(path) != identity) return value;
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(path.native(), Entry{*identity, value, ++generation_});
        if (entries_.size() > capacity_) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->second.used < oldest->second.used) oldest = it;
            entries_.erase(oldest);
        }
        return value;
    }

private:
    struct Entry {
        ai_monitor::FileIdentity identity;
        T value;
        std::uint64_t used = 0;
    };
    std::size_t capacity_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t generation_ = 0;
};

}  // namespace mizzlet::ai_quota

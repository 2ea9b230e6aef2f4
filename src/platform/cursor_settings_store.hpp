// The cursor theme's settings store: what the user's registry (HKEY_CURRENT_USER) holds for the
// cursor code on Windows, kept on Linux as keys of
// named values of three types (REG_SZ, REG_EXPAND_SZ, REG_DWORD) kept in one JSON file of ours,
// written by a replacing move. Keys are opened, never created, as the cursor code expects; a
// fresh store holds the three keys a fresh profile has. A watch on a key stands in for
// RegNotifyChangeKeyValue: writers of this process wake it, and so does a write of the file by
// anyone else (inotify on its folder).
//
// File layout: {"<key>": {"<value name>": {"type": "REG_SZ", "data": "text"}, ...}, ...}; the
// default value has the empty name. A damaged file reads as a fresh profile.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace mizzlet::platform {

inline constexpr char kCursorsKey[] = "Control Panel\\Cursors";
inline constexpr char kCursorSchemesKey[] = "Control Panel\\Cursors\\Schemes";
inline constexpr char kAccessibilityKey[] = "Software\\Microsoft\\Accessibility";

enum class RegType { Sz, ExpandSz, Dword };

struct RegValue {
    RegType type = RegType::Sz;
    std::string text;         // REG_SZ, REG_EXPAND_SZ
    std::uint32_t dword = 0;  // REG_DWORD

    static RegValue sz(std::string text) { return {RegType::Sz, std::move(text), 0}; }
    static RegValue expand_sz(std::string text) { return {RegType::ExpandSz, std::move(text), 0}; }
    static RegValue dword_value(std::uint32_t value) { return {RegType::Dword, {}, value}; }
    bool operator==(const RegValue&) const = default;
};

using RegValues = std::map<std::string, RegValue, std::less<>>;  // by value name; "" the default

enum class RegAccess { Read, Write };

// Failures a test makes happen: a text fails the call with it as the system's description.
struct RegistryFaults {
    std::function<std::optional<std::string>(std::string_view key, RegAccess access)> open;
    std::function<std::optional<std::string>(std::string_view key, std::string_view value)> write;
};

// An open key: its name and what it was opened for.
struct RegKey {
    std::string name;
    RegAccess access = RegAccess::Read;
};

class RegistryStore {
public:
    // An empty `file` is a store with no place: every open fails with "unknown path".
    explicit RegistryStore(std::filesystem::path file, RegistryFaults faults = {});

    const std::filesystem::path& file() const { return file_; }

    // Fails with the system's description: the key is missing, or the store has no place.
    common::Result<RegKey> open(std::string_view key, RegAccess access) const;

    std::optional<RegValue> query(const RegKey& key, std::string_view name) const;
    RegValues values(std::string_view key) const;  // empty for a missing key

    // Writing through a key opened for reading is refused, as the system does.
    common::Result<void> set(const RegKey& key, std::string_view name, RegValue value);
    common::Result<void> remove(const RegKey& key, std::string_view name);

    // Shaping the profile (tests, and nothing else of the program): add or drop a whole key.
    common::Result<void> create_key(std::string_view key);
    common::Result<void> delete_key(std::string_view key);

    class Watch;
    // Watches the values of one key from now on.
    common::Result<std::unique_ptr<Watch>> watch(const RegKey& key);

    struct Signals;  // the wake-ups of this store's watches

private:
    using Keys = std::map<std::string, RegValues, std::less<>>;
    Keys load() const;
    // Loads, edits and writes the whole file; `key` (when not empty) must exist.
    common::Result<void> change(std::string_view key, const std::function<common::Result<void>(Keys&)>& edit);

    std::filesystem::path file_;
    RegistryFaults faults_;
    mutable std::mutex mutex_;  // one read-change-write at a time within the process
    std::shared_ptr<Signals> signals_;
};

class RegistryStore::Watch {
public:
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Returns true once the key's values differ from what the watch last saw (its start, or the
    // previous wait that returned true), so a change between two waits is never missed. A
    // `limit` bounds the wait (false when it ran out); without one it waits for good.
    common::Result<bool> wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

private:
    friend class RegistryStore;
    Watch(const RegistryStore& store, std::string key);
    const RegistryStore& store_;
    std::string key_;
    RegValues seen_;
    int inotify_fd_ = -1;
    int event_fd_ = -1;
    std::shared_ptr<Signals> signals_;
};

// Names of the value types as the file writes them.
std::string_view reg_type_name(RegType type);

}  // namespace mizzlet::platform

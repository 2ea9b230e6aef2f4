#include "ai_quota/store.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

#include "ai_quota/overview.hpp"
#include "ai_quota/record_json.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/time.hpp"

namespace mizzlet::ai_quota {

namespace fs = std::filesystem;

fs::path quota_store_path(const fs::path& home) { return common::quota_store_file(common::base_folders(home)); }

fs::path quota_lock_path(const fs::path& home) { return common::quota_lock_file(common::base_folders(home)); }

namespace {

std::expected<void, std::string> make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

// A store that does not load reaches the bridge's clients as a bare "unavailable"; its reason
// is told once here, not on every poll.
std::string report_store_fault(std::string reason) {
    static std::mutex mutex;
    static auto* last = new std::string;  // never destroyed: an overview may say one at exit
    std::lock_guard hold(mutex);
    if (reason != *last) {
        std::fprintf(stderr, "[mizzlet] %s\n", reason.c_str());
        *last = reason;
    }
    return reason;
}

// 0600, or the owner's stricter choice; group and others never get the labels and notes.
mode_t store_mode(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0600;
    return st.st_mode & 0600;
}

// How often this process's jobs have taken the store lock: each time, the one before let go.
std::atomic<std::uint64_t> store_handovers{0};

// Jobs take the lock in turn, and at load a job behind several others waits as long as their
// saves take together. What the wait's limit is for is a holder that keeps the lock (a hung
// job, another instance), so the time counts from the last time the lock changed hands here.
common::LockWait counted_from_handovers(const common::LockWait& wait) {
    struct Progress {
        std::uint64_t handovers;
        std::int64_t at;
    };
    const common::ClockMs clock = wait.now ? wait.now : common::ClockMs(common::steady_now_ms);
    auto progress = std::make_shared<Progress>(Progress{store_handovers.load(), clock()});
    common::LockWait patient = wait;
    patient.now = [clock, progress] {
        const std::int64_t now = clock();
        if (const std::uint64_t handovers = store_handovers.load(); handovers != progress->handovers)
            *progress = Progress{handovers, now};
        return now - progress->at;
    };
    return patient;
}

}  // namespace

std::expected<common::FileLock, std::string> lock_quota_store(const fs::path& home, const common::LockWait& wait) {
    fs::path lock = quota_lock_path(home);
    if (auto made = make_folder(lock.parent_path()); !made) return std::unexpected(made.error());
    auto held = common::FileLock::acquire(lock, counted_from_handovers(wait));
    if (!held) return std::unexpected("无法锁定额度设置: " + held.error());
    ++store_handovers;
    return held;
}

bool keep_legacy_quota_item(const QuotaItem& item) {
    if (item.source == "local-est") return false;
    if (item.source == "manual" && item.id == "cursor" && std::fabs(item.remaining_pct - 64) < 0.01 &&
        item.note.find("点击右侧编辑可填账单日剩余天数") != std::string::npos)
        return false;  // the placeholder card of former versions
    if (item.source == "manual") return true;
    return item.reset_card && item.reset_card->enabled && item.data_origin != "magpie";
}

namespace {

// The store file as it reads, and whether it must be written back: a missing file (the new
// store) or a store of an older version (migrated).
struct ReadStore {
    QuotaStore store;
    bool write_back = false;
};

std::expected<ReadStore, std::string> read_store_file(const fs::path& home) {
    const fs::path path = quota_store_path(home);
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return ReadStore{new_quota_store(), true};
    auto text = common::read_file(path);
    if (!text) return std::unexpected(report_store_fault("无法读取额度设置: " + text.error()));
    if (!common::is_valid_utf8(*text))
        return std::unexpected(report_store_fault("无法读取额度设置: the file is not valid UTF-8"));
    auto store = read_quota_store_text(*text);
    if (!store) return std::unexpected(report_store_fault("额度设置格式错误: " + store.error()));
    if (store->version >= kQuotaStoreVersion) return ReadStore{std::move(*store), false};

    std::vector<QuotaItem> kept;
    for (auto& item : store->items) {
        if (!keep_legacy_quota_item(item)) continue;
        if (item.provider.empty()) item.provider = provider_from_id(item.id);
        if (item.source == "manual") {
            item.quota_known = true;
            if (item.data_origin.empty()) item.data_origin = "manual";
        }
        kept.push_back(std::move(item));
    }
    store->items = std::move(kept);
    store->version = kQuotaStoreVersion;
    return ReadStore{std::move(*store), true};
}

// The widget's theme and opacity as the program uses them; the file keeps its own until a save.
QuotaStore with_normal_widget(QuotaStore store) {
    store.widget.theme = normalize_widget_theme(store.widget.theme);
    store.widget.opacity = normalize_widget_opacity(store.widget.opacity);
    return store;
}

}  // namespace

std::expected<QuotaStore, std::string> load_quota_store(const fs::path& home) {
    auto read = read_store_file(home);
    if (!read) return std::unexpected(read.error());
    if (read->write_back)
        if (auto saved = save_quota_store(home, read->store); !saved) return std::unexpected(saved.error());
    return with_normal_widget(std::move(read->store));
}

std::expected<QuotaStore, std::string> read_quota_store(const fs::path& home) {
    auto read = read_store_file(home);
    if (!read) return std::unexpected(read.error());
    return with_normal_widget(std::move(read->store));
}

std::expected<void, std::string> save_quota_store(const fs::path& home, const QuotaStore& store) {
    const fs::path path = quota_store_path(home);
    if (auto made = make_folder(path.parent_path()); !made) return std::unexpected(made.error());
    return common::write_file_replacing(path, write_quota_store_pretty(store), store_mode(path));
}

bool quota_widget_auto_open() {
    auto home = common::home_dir();
    if (!home) return false;
    auto lock = lock_quota_store(*home, common::LockWait{.limit = std::chrono::milliseconds(0)});
    if (!lock) return false;
    auto store = load_quota_store(*home);
    return store && store->widget.auto_open;
}

}  // namespace mizzlet::ai_quota

// The quota store file "ai-quotas.json" in our config folder (~/.config/mizzlet unless
// XDG_CONFIG_HOME says otherwise: common::quota_store_file) and its lock file beside it.
//
// Every job on the store follows one order: lock, load, change its own copy, save when it
// changed something, release (drop the lock). The lock does not nest: a job releases it before
// it builds an overview, which takes it itself.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "ai_quota/records.hpp"
#include "common/files.hpp"

namespace mizzlet::ai_quota {

// The files of a home folder (see common::base_folders for when XDG_CONFIG_HOME counts).
std::filesystem::path quota_store_path(const std::filesystem::path& home);
std::filesystem::path quota_lock_path(const std::filesystem::path& home);

// An exclusive flock on "ai-quotas.lock", held until the returned object is dropped. Creates
// the folder and the (empty) lock file when missing. Jobs of this process take it in turn; a
// holder that keeps it (a thread of this process or another instance) is waited for within
// wait.limit from the last time it changed hands here; then the job fails with
//   "无法锁定额度设置: still locked by another holder after N ms"
std::expected<common::FileLock, std::string> lock_quota_store(const std::filesystem::path& home,
                                                              const common::LockWait& wait = {});

// The caller holds the lock. A missing file is created with a new store; a store of version 3
// or less is migrated and written back; the widget's theme and opacity are normalised in the
// copy only. A malformed file is reported and never overwritten:
//   "无法读取额度设置: <cause>"  (cannot be read, not a regular file, or not UTF-8)
//   "额度设置格式错误: <fault> at line L column C"
// The bridge answers such a store with a bare "unavailable", so the reason also goes to
// standard error, once for as long as it stays the same.
std::expected<QuotaStore, std::string> load_quota_store(const std::filesystem::path& home);

// What load_quota_store yields, without the lock and without writing: a missing file gives the
// new store and an old one is migrated, in the copy only. For answers that must not wait for
// the lock; a save replaces the file whole, so the text read is one store or the next.
std::expected<QuotaStore, std::string> read_quota_store(const std::filesystem::path& home);

// The caller holds the lock. Writes a temporary file beside the store, flushes it and renames
// it over the store: readers see the old or the new store, never a torn one. The store holds
// account labels and notes: it is written 0600, or stricter when the user made it so (0400
// stays 0400).
std::expected<void, std::string> save_quota_store(const std::filesystem::path& home, const QuotaStore& store);

// Whether an item of a store of version 3 or less survives the migration.
bool keep_legacy_quota_item(const QuotaItem& item);

// The setup sequence's question: does the quota widget open by itself? Asked on the main
// thread, so it never waits for the lock: a store locked by anyone else answers false, as does
// any other failure (no home folder, load). Creates the store on a first start.
bool quota_widget_auto_open();

}  // namespace mizzlet::ai_quota

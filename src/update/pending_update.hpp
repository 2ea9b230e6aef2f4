// The update subsystem's one shared record, and the records it sends to the pages:
//   PendingUpdate      the update found by the last check and the running installation
//   UpdateCheckResult  a check's outcome: the "update-status" payload and PendingUpdate.info
//   UpdateProgress     an installation step: the "update-progress" payload
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/manifest.hpp"
#include "update/routes.hpp"

namespace mizzlet::update {

struct UpdateCheckResult {
    bool available = false;
    std::string current;                 // the running version
    std::optional<std::string> version;  // the version found
    std::optional<std::string> notes;
    std::optional<std::string> source;         // the label of the route that answered
    std::string message;                       // what the user reads
    std::optional<std::string> download_page;  // set when this installation is updated by hand

    bool operator==(const UpdateCheckResult&) const = default;
};

// Keys available, current, version, notes, source, message, download_page, in this order.
nlohmann::ordered_json to_json(const UpdateCheckResult& result);

struct FoundUpdate {
    Update update;
    UpdateRoute route;  // the route whose manifest offered it
};

// Created empty at start-up and never replaced; one mutex guards every field, held only for
// short reads and writes, never across a request.
struct PendingUpdate {
    std::mutex mutex;
    std::optional<FoundUpdate> update;      // waiting to be installed
    std::optional<UpdateCheckResult> info;  // the last check's result
    bool installing = false;
    std::optional<std::string> phase;     // "downloading", "installing", "restarting"
    std::optional<std::uint8_t> percent;  // 0..100
    bool auto_check = false;              // the updater page checks by itself when it opens
};

// get_updater_snapshot: keys current, info, installing, phase, percent, auto_check.
nlohmann::ordered_json updater_snapshot(PendingUpdate& pending, std::string_view current);

// The tray's update item: the page checks by itself unless a check already found an update.
// Stores that choice in auto_check and returns it.
bool choose_tray_auto_check(PendingUpdate& pending);

struct UpdateProgress {
    std::string phase;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::uint8_t> percent;
    bool finished = false;
};

// Keys phase, downloaded, total, percent, finished.
nlohmann::ordered_json to_json(const UpdateProgress& progress);

// min(100, downloaded * 100 / total), the product saturating; nothing without a total above 0.
std::optional<std::uint8_t> progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

}  // namespace mizzlet::update

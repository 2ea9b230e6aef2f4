#include "update/pending_update.hpp"

#include <algorithm>
#include <limits>

namespace mizzlet::update {

using nlohmann::ordered_json;

namespace {

template <typename T>
ordered_json or_null(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

ordered_json to_json(const UpdateCheckResult& result) {
    ordered_json out = ordered_json::object();
    out["available"] = result.available;
    out["current"] = result.current;
    out["version"] = or_null(result.version);
    out["notes"] = or_null(result.notes);
    out["source"] = or_null(result.source);
    out["message"] = result.message;
    out["download_page"] = or_null(result.download_page);
    return out;
}

ordered_json updater_snapshot(PendingUpdate& pending, std::string_view current) {
    std::lock_guard lock(pending.mutex);
    ordered_json out = ordered_json::object();
    out["current"] = std::string(current);
    out["info"] = pending.info ? to_json(*pending.info) : ordered_json(nullptr);
    out["installing"] = pending.installing;
    out["phase"] = or_null(pending.phase);
    out["percent"] = or_null(pending.percent);
    out["auto_check"] = pending.auto_check;
    return out;
}

bool choose_tray_auto_check(PendingUpdate& pending) {
    std::lock_guard lock(pending.mutex);
    pending.auto_check = !(pending.info && pending.info->available);
    return pending.auto_check;
}

ordered_json to_json(const UpdateProgress& progress) {
    ordered_json out = ordered_json::object();
    out["phase"] = progress.phase;
    out["downloaded"] = progress.downloaded;
    out["total"] = or_null(progress.total);
    out["percent"] = or_null(progress.percent);
    out["finished"] = progress.finished;
    return out;
}

std::optional<std::uint8_t> progress_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!total || *total == 0) return std::nullopt;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = downloaded > kMax / 100 ? kMax : downloaded * 100;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, scaled / *total));
}

}  // namespace mizzlet::update

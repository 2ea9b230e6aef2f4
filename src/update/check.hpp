// Looking for a newer version: the routes in order, the first that answers decides, failures
// fall through to the next and are only logged. check_for_update turns the outcome into the
// result the pages see and keeps it in PendingUpdate.
#pragma once

#include <expected>
#include <optional>

#include "shell/app.hpp"
#include "update/failure.hpp"
#include "update/pending_update.hpp"
#include "update/updater.hpp"

namespace mizzlet::update {

struct RouteCheck {
    std::optional<Update> update;  // nothing: the route's manifest offers no newer version
    UpdateRoute route;             // the route that answered
};

// The routes of build_update_route_list (no remembered route, the environment's mirror), each
// with its own deadline. The failed routes are logged in one line once the check ends, each as
// "[updater] route '<label>' (<url>) failed: <text>", joined by "; ". When all fail: the last failure, or
// "更新器初始化失败" when none was recorded.
std::expected<RouteCheck, UpdateFailure> check_update_routes(const Updater& updater);

// What the user reads after a failed check, by the failure's kind.
std::string check_failure_message(UpdateFailure::Kind kind);

// Runs the check, stores the result (and a found update; a failure keeps the earlier one),
// emits it as "update-status" and returns it. Never fails. An update found for an installation
// the updater leaves alone (see install_location.hpp) carries the reason as its message and the
// download page.
UpdateCheckResult check_for_update(shell::App& app, PendingUpdate& pending, const Updater& updater);

}  // namespace mizzlet::update

#include "platform/open_with.hpp"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <gio/gio.h>

namespace mizzlet::platform {

namespace {

std::mutex kept_mutex;
std::vector<std::string>& kept_names() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

void set_for_web_processes_only(const char* name, const char* value) {
    std::lock_guard lock(kept_mutex);
    if (std::getenv(name) != nullptr) return;
    ::setenv(name, value, 0);
    kept_names().emplace_back(name);
}

std::vector<std::string> variables_for_web_processes_only() {
    std::lock_guard lock(kept_mutex);
    return kept_names();
}

common::Result<void> open_with_default_application(const std::string& uri) {
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& name : variables_for_web_processes_only()) g_app_launch_context_unsetenv(context, name.c_str());
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    g_object_unref(context);
    if (!launched) {
        std::string text = error != nullptr ? error->message : "no application could be started";
        g_clear_error(&error);
        return std::unexpected(text);
    }
    return {};
}

}  // namespace mizzlet::platform

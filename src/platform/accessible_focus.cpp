#include "platform/accessible_focus.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <gio/gio.h>

namespace mizzlet::platform {

namespace {

constexpr int kCallTimeoutMs = 2000;
constexpr const char* kFocusEvent = "object:state-changed:focused";

struct Unref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

Owned<GVariant> call(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
                     GVariant* args, const GVariantType* reply_type, int timeout_ms = kCallTimeoutMs) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args, reply_type,
                                                  G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
    if (error) g_error_free(error);
    return Owned<GVariant>(reply);
}

Owned<GDBusConnection> connect_to(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return Owned<GDBusConnection>(bus);
}

// As the toolkits' own bridges find it: the variable, else the session bus's launcher.
std::optional<std::string> accessibility_bus_address() {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) return std::string(address);
    gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session == nullptr) return std::nullopt;
    auto bus = connect_to(session);
    g_free(session);
    if (!bus) return std::nullopt;
    // The launcher is started by the session bus on demand, as every toolkit's bridge starts it.
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (error) g_error_free(error);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    if (reply == nullptr) return std::nullopt;
    Owned<GVariant> owned(reply);
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    if (address == nullptr || *address == '\0') return std::nullopt;
    return std::string(address);
}

class BusFocus final : public AccessibleFocus {
public:
    std::optional<FocusedAccessible> focused() const override {
        std::lock_guard lock(mutex_);
        return current_;
    }

    // Runs on the tracker's thread. Focus moving from A to B may announce B before A's loss,
    // so a loss clears only the object that has it.
    void on_focus_event(GDBusConnection* bus, const std::string& sender, const std::string& path, bool gained) {
        if (!gained) {
            std::lock_guard lock(mutex_);
            if (sender == sender_ && path == path_) current_.reset(), sender_.clear(), path_.clear();
            return;
        }
        FocusedAccessible record;
        record.pid = pid_of(bus, sender);
        if (auto role = call(bus, sender.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "GetRole", nullptr,
                             G_VARIANT_TYPE("(u)"))) {
            guint32 value = 0;
            g_variant_get(role.get(), "(u)", &value);
            record.password = value == kRolePasswordText;
            record.container = is_container_role(value);
        }
        std::lock_guard lock(mutex_);
        current_ = record;
        sender_ = sender;
        path_ = path;
    }

private:
    std::uint32_t pid_of(GDBusConnection* bus, const std::string& sender) {
        if (auto it = pids_.find(sender); it != pids_.end()) return it->second;
        std::uint32_t pid = 0;
        if (auto reply =
                call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"))) {
            g_variant_get(reply.get(), "(u)", &pid);
            pids_[sender] = pid;  // a unique bus name is never reused by another process
        }
        return pid;
    }

    mutable std::mutex mutex_;
    std::optional<FocusedAccessible> current_;
    std::string sender_, path_;
    std::map<std::string, std::uint32_t> pids_;  // tracker thread only
};

void on_state_changed(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
    if (sender == nullptr || path == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})")))
        return;
    const gchar* detail = nullptr;
    gint32 detail1 = 0;
    g_variant_get_child(parameters, 0, "&s", &detail);
    g_variant_get_child(parameters, 1, "i", &detail1);
    if (detail == nullptr || std::string_view(detail) != "focused") return;
    static_cast<BusFocus*>(data)->on_focus_event(bus, sender, path, detail1 != 0);
}

bool register_focus_listener(GDBusConnection* bus) {
    auto registered =
        call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "RegisterEvent",
             g_variant_new("(s@ass)", kFocusEvent, g_variant_new_strv(nullptr, 0), ""), nullptr);
    if (registered) return true;
    // Registries before properties were passed along take the event name alone.
    return static_cast<bool>(call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                                  "RegisterEvent", g_variant_new("(s)", kFocusEvent), nullptr));
}

}  // namespace

bool is_container_role(std::uint32_t role) {
    switch (role) {
        case 0:   // invalid
        case 20:  // filler
        case 23:  // frame
        case 39:  // panel
        case 49:  // scroll pane
        case 67:  // unknown
        case 69:  // window
        case 75:  // application
        case 82:  // document frame
        case 85:  // section
        case 86:  // redundant object
        case 94:  // document text
        case 95:  // document web
        case 96:  // document email
        case 92:  // document spreadsheet
        case 93:  // document presentation
            return true;
        default: return false;
    }
}

std::shared_ptr<AccessibleFocus> start_accessible_focus() {
    auto address = accessibility_bus_address();
    if (!address) return nullptr;
    Owned<GMainContext> context(g_main_context_new());
    // Signals are delivered to the context that is the thread's default when subscribing.
    g_main_context_push_thread_default(context.get());
    auto bus = connect_to(*address);
    auto tracker = std::make_shared<BusFocus>();
    bool listening = false;
    if (bus) {
        g_dbus_connection_signal_subscribe(bus.get(), nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr,
                                           "focused", G_DBUS_SIGNAL_FLAGS_NONE, on_state_changed, tracker.get(),
                                           nullptr);
        listening = register_focus_listener(bus.get());
    }
    g_main_context_pop_thread_default(context.get());
    if (!listening) return nullptr;
    try {
        // The tracker, its connection and its context live as long as the process.
        std::thread([context = context.release(), bus = bus.release(), tracker] {
            g_main_context_push_thread_default(context);
            GMainLoop* loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return tracker;
}

}  // namespace mizzlet::platform

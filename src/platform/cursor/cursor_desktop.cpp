#include "platform/cursor/cursor_desktop.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <gio/gio.h>
// Only to tell the in-memory backend (which nobody else sees) from a shared one.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <glib-unix.h>
#include <xcb/xcb.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mizzlet::platform {

using nlohmann::json;

namespace {

constexpr char kInterfaceSchema[] = "org.gnome.desktop.interface";
constexpr char kThemeResource[] = "Xcursor.theme";
constexpr char kSizeResource[] = "Xcursor.size";

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The resource name of a line ("name: value"), or nothing for another kind of line.
std::optional<std::string_view> resource_name(std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return trim_blanks(line.substr(0, colon));
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto eol = text.find('\n');
        lines.push_back(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    }
    return lines;
}

// ---- GSettings --------------------------------------------------------------------------------

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

std::unique_ptr<GSettingsSchema, SchemaUnref> interface_schema() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), "cursor-theme") ||
        !g_settings_schema_has_key(schema.get(), "cursor-size"))
        return nullptr;
    return schema;
}

// On the owner's thread only (see system_desktop_cursor_settings).
std::optional<DesktopCursorValues> read_gsettings() {
    auto schema = interface_schema();
    if (!schema) return std::nullopt;
    // Our own writes still on their way first, so what is read is the backend's value as
    // everyone sees it, another program's change since included.
    g_settings_sync();
    GSettings* settings = g_settings_new_full(schema.get(), nullptr, nullptr);
    DesktopCursorValues values;
    // The user's own value only: a default stays a default when it is put back.
    if (GVariant* theme = g_settings_get_user_value(settings, "cursor-theme")) {
        if (g_variant_is_of_type(theme, G_VARIANT_TYPE_STRING)) values.theme = g_variant_get_string(theme, nullptr);
        g_variant_unref(theme);
    }
    if (GVariant* size = g_settings_get_user_value(settings, "cursor-size")) {
        if (g_variant_is_of_type(size, G_VARIANT_TYPE_INT32)) values.size = g_variant_get_int32(size);
        g_variant_unref(size);
    }
    g_object_unref(settings);
    return values;
}

// The session bus, where dconf's service takes its writes (a reference to the connection GLib
// keeps for it in this process, the one dconf shares, so none is made for nothing); none when it
// cannot be reached.
GDBusConnection* session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    return bus;
}

// Whether this process reaches the session bus.
bool session_bus_reachable() {
    GDBusConnection* bus = session_bus();
    if (!bus) return false;
    const bool open = !g_dbus_connection_is_closed(bus);
    g_object_unref(bus);
    return open;
}

// What GSettings holds right after a write, and whether the write went unanswered.
struct GSettingsWritten {
    std::optional<DesktopCursorValues> after;
    bool unanswered = false;
};

// A GSettings write that went out: the values it was given, the keys it set, whether those may
// be written, and whether a settings service takes it on the session bus (dconf's), which answers
// in its own time.
struct GSettingsSent {
    DesktopCursorValues values;
    DesktopCursorKeys keys = kNoCursorKeys;
    bool writable = false;
    bool through_service = false;
};

// On the owner's thread only.
bool settings_backend_named(std::string_view type_name) {
    GSettingsBackend* backend = g_settings_backend_get_default();
    const bool named = backend && std::string_view(G_OBJECT_TYPE_NAME(backend)) == type_name;
    if (backend) g_object_unref(backend);
    return named;
}

// On the owner's thread only: nothing changes what GSettings holds between the choice of keys
// and the write, which goes out here; its answer is not waited for. None: no such schema here,
// or GSettings could not be read.
std::optional<GSettingsSent> send_gsettings(const DesktopCursorValues& values, const DesktopCursorPartKeys& pick) {
    auto schema = interface_schema();
    if (!schema) return std::nullopt;
    GSettingsSent sent{values, DesktopCursorKeys{}};
    if (pick) {
        auto now = read_gsettings();
        if (!now) return std::nullopt;
        sent.keys = pick(DesktopCursorPart::GSettings, *now);
    }
    if (!sent.keys.any()) return sent;
    const DesktopCursorKeys& keys = sent.keys;
    GSettings* settings = g_settings_new_full(schema.get(), nullptr, nullptr);
    sent.writable = (!keys.theme || g_settings_is_writable(settings, "cursor-theme")) &&
                    (!keys.size || g_settings_is_writable(settings, "cursor-size"));
    // Both keys in one change, so nobody sees our theme at the user's size or the other way.
    g_settings_delay(settings);
    if (keys.theme && values.theme) g_settings_set_string(settings, "cursor-theme", values.theme->c_str());
    else if (keys.theme) g_settings_reset(settings, "cursor-theme");
    if (keys.size && values.size) g_settings_set_int(settings, "cursor-size", *values.size);
    else if (keys.size) g_settings_reset(settings, "cursor-size");
    g_settings_apply(settings);
    g_object_unref(settings);
    sent.through_service = settings_backend_named("DConfSettingsBackend");
    return sent;
}

// Off the owner's thread, after a write went to dconf's service: returns once the service answers
// on the session bus, or D-Bus gives up on it (its own timeout, or the bus's). A service that runs
// has then taken our write or is about to; one stopped has not, and D-Bus gives up on our write
// at about the same time. Meanwhile the owner's thread runs its main loop. GSettings itself offers
// no wait but g_settings_sync(), which blocks the thread that owns it; D-Bus is safe from any
// thread, and the ping is D-Bus's own (org.freedesktop.DBus.Peer), which every service answers.
void wait_for_dconf_service() {
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "ca.desrt.dconf", "/ca/desrt/dconf", "org.freedesktop.DBus.Peer", "Ping",
                                    nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    g_object_unref(bus);
}

// On the owner's thread only: what the write left, once it had its answer or D-Bus gave up.
GSettingsWritten written_gsettings(const GSettingsSent& sent) {
    if (!sent.keys.any()) return {read_gsettings(), false};
    // dconf waits here for its service's answer (at once when the caller waited for it first);
    // without one in time (the bus's or D-Bus's timeout) it drops the change from its own view
    // and logs "failed to commit changes to dconf", though the service may still take it later,
    // once it runs again.
    g_settings_sync();
    GSettingsWritten written{read_gsettings(), false};
    const DesktopCursorKeys& keys = sent.keys;
    const bool kept = written.after && (!keys.theme || written.after->theme == sent.values.theme) &&
                      (!keys.size || written.after->size == sent.values.size);
    // A write that was sent somewhere and not kept has no known end: only with no bus to reach
    // (or a key nobody may write) was it never sent.
    written.unanswered = !kept && sent.writable && session_bus_reachable();
    return written;
}

// ---- X resources --------------------------------------------------------------------------------

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// Resources live on the first screen's root window, whatever screen DISPLAY names.
struct XDisplay {
    Connection connection;
    xcb_window_t root = 0;
};

// No display named: none. A display named but out of reach is an error, never "no X resources
// here": a backup taken then would have no way back for them.
common::Result<std::optional<XDisplay>> open_x() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    Connection c(xcb_connect(display, nullptr));
    if (!c || xcb_connection_has_error(c.get())) return std::unexpected(fmt::format("cannot open display {}", display));
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) return std::unexpected(fmt::format("display {} has no screen", display));
    const xcb_window_t root = screens.data->root;
    return XDisplay{std::move(c), root};
}

std::string resource_text(const XDisplay& x) {
    auto cookie = xcb_get_property(x.connection.get(), 0, x.root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                                   (std::uint32_t(1) << 30) / 4);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x.connection.get(), cookie, nullptr), &std::free);
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// What the resources hold after the write, read under the same grab.
DesktopCursorValues write_x_resources(const XDisplay& x, const DesktopCursorValues& values,
                                      const DesktopCursorPartKeys& pick) {
    xcb_connection_t* c = x.connection.get();
    // As xrdb does: nobody else edits the resources between our read and our write.
    xcb_grab_server(c);
    const std::string now = resource_text(x);
    const DesktopCursorKeys keys =
        pick ? pick(DesktopCursorPart::XResources, read_xcursor_resources(now)) : DesktopCursorKeys{};
    if (keys.any()) {
        const std::string text = replace_xcursor_resources(now, values, keys);
        if (text.empty()) xcb_delete_property(c, x.root, XCB_ATOM_RESOURCE_MANAGER);
        else
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, x.root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(text.size()), text.data());
    }
    // A round trip too: the change is made before the connection goes.
    const DesktopCursorValues after = read_xcursor_resources(resource_text(x));
    xcb_ungrab_server(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return after;
}

// On the owner's thread only: asking for the default backend makes it, and it belongs there.
bool memory_backend() { return settings_backend_named("GMemorySettingsBackend"); }

common::Result<void> run_on(const GSettingsOwner& owner, const std::function<void()>& work) {
    if (owner) return owner(work);
    work();
    return {};
}

// What the owner's thread tells the watch's thread: a change, and a wake-up of its context.
struct GSettingsChange {
    GMainContext* context;  // the watch's
    std::atomic<bool> changed{false};
    explicit GSettingsChange(GMainContext* c) : context(g_main_context_ref(c)) {}
    ~GSettingsChange() { g_main_context_unref(context); }
};

// A main context of its own, where the X connection's descriptor is a source, so wait() can run
// on any one thread. The GSettings object lives on the owner's thread; its change signal sets a
// flag and wakes this context.
class SystemDesktopCursorWatch final : public DesktopCursorWatch {
public:
    explicit SystemDesktopCursorWatch(GSettingsOwner owner) : owner_(std::move(owner)), context_(g_main_context_new()) {
        gsettings_change_ = std::make_shared<GSettingsChange>(context_);
        (void)run_on(owner_, [this] {
            auto schema = interface_schema();
            if (!schema || memory_backend()) return;
            settings_ = g_settings_new_full(schema.get(), nullptr, nullptr);
            g_signal_connect_data(
                settings_, "changed", G_CALLBACK(+[](GSettings*, const char* key, gpointer data) {
                    const std::string_view k(key);
                    if (k != "cursor-theme" && k != "cursor-size") return;
                    auto* change = static_cast<std::shared_ptr<GSettingsChange>*>(data)->get();
                    change->changed = true;
                    g_main_context_wakeup(change->context);
                }),
                new std::shared_ptr<GSettingsChange>(gsettings_change_),
                +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<GSettingsChange>*>(data); },
                GConnectFlags(0));
            // GSettings tells of a change only after the key has been read once.
            g_free(g_settings_get_string(settings_, "cursor-theme"));
            (void)g_settings_get_int(settings_, "cursor-size");
        });
        if (auto x = open_x(); x && *x) {
            x_ = std::move(**x);
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(x_.connection.get(), x_.root, XCB_CW_EVENT_MASK, &mask);
            // A round trip: once the watch exists, no change can slip in before the server knows.
            std::free(
                xcb_get_input_focus_reply(x_.connection.get(), xcb_get_input_focus(x_.connection.get()), nullptr));
            x_source_ = g_unix_fd_source_new(xcb_get_file_descriptor(x_.connection.get()), G_IO_IN);
            GUnixFDSourceFunc readable = [](gint, GIOCondition, gpointer self) -> gboolean {
                static_cast<SystemDesktopCursorWatch*>(self)->drain_x();
                return G_SOURCE_CONTINUE;
            };
            // GLib's documented way to set a unix fd source's callback: through GSourceFunc,
            // cast via a plain function pointer type (a direct cast is flagged as incompatible).
            g_source_set_callback(x_source_, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(readable)),
                                  this, nullptr);
            g_source_attach(x_source_, context_);
        }
    }
    ~SystemDesktopCursorWatch() override {
        if (x_source_) {
            g_source_destroy(x_source_);
            g_source_unref(x_source_);
        }
        if (GSettings* settings = std::exchange(settings_, nullptr))
            // Its signal goes with it; once the main loop has ended, nothing hears it anyway.
            (void)run_on(owner_, [settings] { g_object_unref(settings); });
        g_main_context_unref(context_);
    }

    bool watching() const { return settings_ || x_source_; }

    common::Result<bool> wait(std::optional<std::chrono::milliseconds> timeout) override {
        // A GSettings change since the last wait counts (the flag stays set until seen).
        changed_ = false;
        bool timed_out = false;
        GSource* timer = nullptr;
        if (timeout) {
            timer = g_timeout_source_new(static_cast<guint>(std::clamp<std::int64_t>(timeout->count(), 0, G_MAXUINT)));
            g_source_set_callback(
                timer,
                +[](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &timed_out, nullptr);
            g_source_attach(timer, context_);
        }
        common::Result<bool> result;
        for (;;) {
            drain_x();  // events xcb read already never wake the descriptor
            if (gsettings_change_->changed.exchange(false)) changed_ = true;
            if (changed_) {
                result = true;
                break;
            }
            if (timed_out) {
                result = false;
                break;
            }
            if (!watching()) {
                result = std::unexpected(std::string("no desktop cursor setting to watch"));
                break;
            }
            g_main_context_iteration(context_, TRUE);
        }
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        return result;
    }

private:
    void drain_x() {
        if (!x_source_) return;
        xcb_connection_t* c = x_.connection.get();
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->window == x_.root && notify->atom == XCB_ATOM_RESOURCE_MANAGER) changed_ = true;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            // The display went away: nothing more comes from it.
            g_source_destroy(x_source_);
            g_source_unref(x_source_);
            x_source_ = nullptr;
        }
    }

    GSettingsOwner owner_;
    GMainContext* context_;
    std::shared_ptr<GSettingsChange> gsettings_change_;
    GSettings* settings_ = nullptr;  // the owner's thread's
    XDisplay x_;
    GSource* x_source_ = nullptr;
    bool changed_ = false;
};

class SystemDesktopCursorSettings final : public DesktopCursorSettings {
public:
    explicit SystemDesktopCursorSettings(GSettingsOwner owner) : owner_(std::move(owner)) {}

    bool gsettings_shared() override {
        bool shared = true;
        (void)run_on(owner_, [&shared] { shared = !memory_backend(); });
        return shared;
    }
    common::Result<std::unique_ptr<DesktopCursorWatch>> watch() override {
        auto watch = std::make_unique<SystemDesktopCursorWatch>(owner_);
        if (!watch->watching()) return std::unexpected(std::string("no desktop cursor setting to watch"));
        return watch;
    }
    common::Result<DesktopCursorSetting> read() override {
        auto x = open_x();
        if (!x) return std::unexpected(x.error());
        DesktopCursorSetting setting;
        if (auto read = run_on(owner_, [&setting] { setting.gsettings = read_gsettings(); }); !read)
            return std::unexpected(read.error());
        if (*x) setting.x_resources = read_xcursor_resources(resource_text(**x));
        return setting;
    }
    common::Result<DesktopCursorWritten> write(const DesktopCursorSetting& setting,
                                               const DesktopCursorPartKeys& keys) override {
        if (auto checked = check_desktop_cursor_setting(setting); !checked) return std::unexpected(checked.error());
        // A display out of reach stops the write before any part changes.
        auto x = open_x();
        if (!x) return std::unexpected(x.error());
        DesktopCursorWritten out;
        if (setting.gsettings) {
            std::optional<GSettingsSent> sent;
            if (auto went = run_on(owner_, [&] { sent = send_gsettings(*setting.gsettings, keys); }); !went)
                return std::unexpected(went.error());
            // The answer is waited for here, off the owner's thread, whose main loop goes on.
            if (sent && sent->keys.any() && sent->through_service && owner_) wait_for_dconf_service();
            if (sent) {
                auto read = run_on(owner_, [&] {
                    const GSettingsWritten gsettings = written_gsettings(*sent);
                    out.after.gsettings = gsettings.after;
                    if (gsettings.unanswered) out.unanswered.push_back(DesktopCursorPart::GSettings);
                });
                // The main loop ended meanwhile: the write went out, and its answer is not known.
                if (!read && !sent->keys.any()) return std::unexpected(read.error());
                if (!read) out.unanswered.push_back(DesktopCursorPart::GSettings);
            }
        }
        if (setting.x_resources && *x) out.after.x_resources = write_x_resources(**x, *setting.x_resources, keys);
        return out;
    }

private:
    GSettingsOwner owner_;
};

json values_json(const std::optional<DesktopCursorValues>& values) {
    if (!values) return nullptr;
    return {{"theme", values->theme ? json(*values->theme) : json(nullptr)},
            {"size", values->size ? json(*values->size) : json(nullptr)}};
}

std::optional<std::optional<DesktopCursorValues>> values_from(const json& object, const char* key) {
    if (!object.contains(key) || object[key].is_null()) return std::optional<DesktopCursorValues>();
    const json& v = object[key];
    if (!v.is_object()) return std::nullopt;
    DesktopCursorValues values;
    if (v.contains("theme") && !v["theme"].is_null()) {
        if (!v["theme"].is_string()) return std::nullopt;
        values.theme = v["theme"].get<std::string>();
    }
    if (v.contains("size") && !v["size"].is_null()) {
        if (!v["size"].is_number_integer()) return std::nullopt;
        values.size = v["size"].get<std::int32_t>();
    }
    return std::optional(values);
}

}  // namespace

DesktopCursorValues read_xcursor_resources(std::string_view resources) {
    DesktopCursorValues values;
    for (std::string_view line : split_lines(resources)) {
        auto name = resource_name(line);
        if (!name) continue;
        std::string_view value = trim_blanks(line.substr(line.find(':') + 1));
        if (*name == kThemeResource) values.theme = std::string(value);
        if (*name == kSizeResource) {
            std::int32_t size = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
            if (ec == std::errc() && end == value.data() + value.size()) values.size = size;
        }
    }
    return values;
}

std::string replace_xcursor_resources(std::string_view resources, const DesktopCursorValues& values,
                                      DesktopCursorKeys keys) {
    std::optional<std::string> theme_line, size_line;
    if (values.theme) theme_line = std::string(kThemeResource) + ":\t" + *values.theme;
    if (values.size) size_line = std::string(kSizeResource) + ":\t" + std::to_string(*values.size);
    // A line of ours takes the place of the first line it replaces; repeats of it go. The lines of
    // a value not picked stay as they stand.
    std::string out;
    auto put = [&out](std::string_view line) {
        out.append(line);
        out += '\n';
    };
    for (std::string_view line : split_lines(resources)) {
        auto name = resource_name(line);
        std::optional<std::string>* mine = !name                                   ? nullptr
                                           : keys.theme && *name == kThemeResource ? &theme_line
                                           : keys.size && *name == kSizeResource   ? &size_line
                                                                                   : nullptr;
        if (!mine) {
            put(line);
            continue;
        }
        if (*mine) put(**mine);
        mine->reset();
    }
    if (keys.theme && theme_line) put(*theme_line);
    if (keys.size && size_line) put(*size_line);
    return out;
}

std::shared_ptr<DesktopCursorSettings> system_desktop_cursor_settings(GSettingsOwner owner) {
    return std::make_shared<SystemDesktopCursorSettings>(std::move(owner));
}

bool cursor_theme_name_ok(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7F;
    });
}

bool cursor_size_ok(std::int64_t size) { return size >= kMinCursorSize && size <= kMaxCursorSize; }

std::string bad_cursor_theme_name_text(std::string_view name) {
    std::string shown = "\"";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') shown += '\\', shown += c;
        else if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else if (u < 0x20 || u == 0x7F) shown += fmt::format("\\u{:04x}", u);
        else shown += c;
    }
    return fmt::format("指针主题名无效: {}\"", shown);
}

std::string bad_cursor_size_text(std::string_view size, std::int64_t min, std::int64_t max) {
    return fmt::format("指针大小 {} 不在 {}..{} 之内", size, min, max);
}

common::Result<void> check_desktop_cursor_setting(const DesktopCursorSetting& setting) {
    const auto& x = setting.x_resources;
    if (x && x->theme && x->theme->find('\n') != std::string::npos)
        return std::unexpected(bad_cursor_theme_name_text(*x->theme));
    return {};
}

const char* desktop_cursor_part_key(DesktopCursorPart part) {
    return part == DesktopCursorPart::GSettings ? "gsettings" : "xResources";
}

json desktop_cursor_setting_json(const DesktopCursorSetting& setting) {
    return {{desktop_cursor_part_key(DesktopCursorPart::GSettings), values_json(setting.gsettings)},
            {desktop_cursor_part_key(DesktopCursorPart::XResources), values_json(setting.x_resources)}};
}

std::optional<DesktopCursorSetting> read_desktop_cursor_setting_json(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto gsettings = values_from(value, desktop_cursor_part_key(DesktopCursorPart::GSettings));
    auto x = values_from(value, desktop_cursor_part_key(DesktopCursorPart::XResources));
    if (!gsettings || !x) return std::nullopt;
    return DesktopCursorSetting{*gsettings, *x};
}

}  // namespace mizzlet::platform

// The tray menu as a menu host sees it: the real indicator on a session bus of its own under a
// virtual display (see tests.cmake), its menu read and clicked over com.canonical.dbusmenu from
// a second connection, as a panel would.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "app/tray_menu.hpp"
#include "shell/gtk/tray_indicator.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "mizzlet_version.hpp"

using namespace mizzlet;

namespace {

// The indicator's menu object: its id with every character but letters and digits made "_".
constexpr char kMenuPath[] = "/org/ayatana/NotificationItem/main_tray/Menu";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// Runs the main loop until `done`, at most a few seconds (a tick wakes the loop to look).
bool run_until(const std::function<bool()>& done) {
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const bool held =
        test_support::wait_for(done, std::chrono::seconds(5), [] { g_main_context_iteration(nullptr, TRUE); });
    g_source_remove(tick);
    return held;
}

// Lets the main loop run for a moment, for work that has no event to wait on.
void run_a_moment() {
    bool over = false;
    g_timeout_add(
        50,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    run_until([&] { return over; });
}

struct ExportedItem {
    gint32 id = 0;
    std::string label;
    bool enabled = true;
    std::vector<std::vector<std::string>> shortcut;  // dbusmenu "shortcut": aas
};

void collect(GVariant* layout, std::vector<ExportedItem>& out) {
    ExportedItem item;
    GVariant* props = nullptr;
    GVariantIter* children = nullptr;
    g_variant_get(layout, "(i@a{sv}av)", &item.id, &props, &children);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) item.label = label;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
    if (GVariant* keys = g_variant_lookup_value(props, "shortcut", G_VARIANT_TYPE("aas"))) {
        GVariantIter* combos = nullptr;
        g_variant_get(keys, "aas", &combos);
        GVariantIter* parts = nullptr;
        while (g_variant_iter_next(combos, "as", &parts)) {
            std::vector<std::string> combo;
            const gchar* part = nullptr;
            while (g_variant_iter_next(parts, "&s", &part)) combo.emplace_back(part);
            g_variant_iter_free(parts);
            item.shortcut.push_back(std::move(combo));
        }
        g_variant_iter_free(combos);
        g_variant_unref(keys);
    }
    g_variant_unref(props);
    out.push_back(item);
    GVariant* child = nullptr;
    while (g_variant_iter_next(children, "v", &child)) {
        collect(child, out);
        g_variant_unref(child);
    }
    g_variant_iter_free(children);
}

// The process's own indicator, reached from a second connection to the same session bus. A
// panel learns the indicator's bus name from the item watcher, which this bus does not have:
// the host asks each connection of this process until one answers for the menu.
class MenuHost {
public:
    MenuHost() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
            host_ = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
            g_free(address);
        }
        if (host_ == nullptr) {
            problem_ = error->message;
            g_error_free(error);
        }
    }
    ~MenuHost() {
        if (host_ != nullptr) g_object_unref(host_);
    }

    const std::string& problem() const { return problem_; }

    // A call whose answer the main loop brings; an error answer is empty.
    GVariant* call(const std::string& destination, const char* path, const char* interface, const char* method,
                   GVariant* args, const char* reply_type) {
        struct Pending {
            bool done = false;
            GVariant* reply = nullptr;
        } pending;
        g_dbus_connection_call(
            host_, destination.c_str(), path, interface, method, args, G_VARIANT_TYPE(reply_type),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                p->done = true;
            },
            &pending);
        run_until([&] { return pending.done; });
        return pending.reply;
    }

    GVariant* call_menu(const std::string& destination, const char* method, GVariant* args, const char* reply_type) {
        return call(destination, kMenuPath, kMenuInterface, method, args, reply_type);
    }

    // The unique names of this process's other connections.
    std::vector<std::string> own_connections() {
        std::vector<std::string> names;
        const char* bus = "org.freedesktop.DBus";
        GVariant* listed = call(bus, "/org/freedesktop/DBus", bus, "ListNames", nullptr, "(as)");
        if (listed == nullptr) return names;
        GVariantIter* iter = nullptr;
        g_variant_get(listed, "(as)", &iter);
        const gchar* name = nullptr;
        while (g_variant_iter_next(iter, "&s", &name)) {
            if (name[0] != ':' || name == std::string(g_dbus_connection_get_unique_name(host_))) continue;
            GVariant* pid = call(bus, "/org/freedesktop/DBus", bus, "GetConnectionUnixProcessID",
                                 g_variant_new("(s)", name), "(u)");
            if (pid == nullptr) continue;
            guint32 value = 0;
            g_variant_get(pid, "(u)", &value);
            g_variant_unref(pid);
            if (value == static_cast<guint32>(getpid())) names.emplace_back(name);
        }
        g_variant_iter_free(iter);
        g_variant_unref(listed);
        return names;
    }

    // The whole exported tree; the indicator exports its menu a moment after it is made.
    std::vector<ExportedItem> layout() {
        std::vector<ExportedItem> items;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (items.empty() && std::chrono::steady_clock::now() < deadline) {
            for (const auto& name : own_connections()) {
                GVariant* everything = g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0));
                GVariant* reply = call_menu(name, "GetLayout", everything, "(u(ia{sv}av))");
                if (reply == nullptr) continue;
                destination_ = name;
                GVariant* root = g_variant_get_child_value(reply, 1);
                collect(root, items);
                g_variant_unref(root);
                g_variant_unref(reply);
                break;
            }
            if (items.empty()) run_a_moment();  // not exported yet
        }
        return items;
    }

    void click(gint32 id) {
        GVariant* event = g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
        GVariant* reply = call_menu(destination_, "Event", event, "()");
        if (reply != nullptr) g_variant_unref(reply);
    }

private:
    std::string problem_;
    std::string destination_;
    GDBusConnection* host_ = nullptr;
};

const ExportedItem* find(const std::vector<ExportedItem>& items, const std::string& label) {
    for (const auto& item : items)
        if (item.label == label) return &item;
    return nullptr;
}

}  // namespace

TEST(TrayIndicator, HostSeesBothShortcutsAndCannotClickTheHeader) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    MenuHost host;
    ASSERT_EQ(host.problem(), "") << "no session bus";

    test_support::TempDir icons;
    std::vector<std::string> clicked;
    shell::TrayIconDefinition definition;
    definition.id = "main-tray";
    definition.tooltip = app::kTrayInitialTooltip;
    definition.menu = app::build_tray_menu(MIZZLET_VERSION, "开机自启动", false);
    definition.on_menu_event = [&](const std::string& id) { clicked.push_back(id); };
    auto tray = shell::create_tray_indicator(std::move(definition), icons.path());
    ASSERT_TRUE(tray) << tray.error();

    auto items = host.layout();
    ASSERT_GT(items.size(), 2u) << "the menu was never exported";
    using Combos = std::vector<std::vector<std::string>>;
    struct Case {
        const char* label;
        Combos shortcut;
    } cases[] = {
        {"贴边躲猫猫", {{"Control", "Shift", "h"}}},  // key names as GDK writes them
        {"退出 Mizzlet", {{"Control", "Shift", "q"}}},
        {"打开控制中心面板", {}},
    };
    for (const auto& c : cases) {
        const ExportedItem* item = find(items, c.label);
        ASSERT_NE(item, nullptr) << c.label;
        EXPECT_EQ(item->shortcut, c.shortcut) << c.label;
    }

    const ExportedItem* header = find(items, "Mizzlet v" MIZZLET_VERSION);
    const ExportedItem* keyboard = find(items, "显示键盘");
    ASSERT_TRUE(header && keyboard);
    EXPECT_FALSE(header->enabled);
    // Events come in order: once the second click has arrived, the first had its turn.
    host.click(header->id);
    host.click(keyboard->id);
    ASSERT_TRUE(run_until([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<std::string>{"toggle:keyboard"});
}

#include "platform/reveal.hpp"

#include <filesystem>
#include <memory>

#include <gio/gio.h>

#include "platform/open_with.hpp"

namespace mizzlet::platform {

namespace {

common::Result<void> open_folder(const std::filesystem::path& folder) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (uri == nullptr) {
        std::string text = error ? error->message : "cannot open folder";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    auto opened = open_with_default_application(uri);
    g_free(uri);
    return opened;
}

}  // namespace

common::Result<void> reveal_in_file_manager(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return std::unexpected(std::string("file not found"));
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    std::filesystem::path folder = std::filesystem::is_directory(status) ? absolute : absolute.parent_path();

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return open_folder(folder);
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        g_object_unref(bus);
        return open_folder(folder);
    }
    const gchar* uris[] = {uri, nullptr};
    auto* fallback = new std::filesystem::path(folder);
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::filesystem::path> folder(static_cast<std::filesystem::path*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply != nullptr) {
                g_variant_unref(reply);
            } else {
                g_error_free(error);
                (void)open_folder(*folder);  // no file manager service: open the folder instead
            }
        },
        fallback);
    g_free(uri);
    g_object_unref(bus);
    return {};
}

}  // namespace mizzlet::platform

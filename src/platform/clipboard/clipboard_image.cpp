#include "platform/clipboard/clipboard_image.hpp"

#include <gtk/gtk.h>

namespace mizzlet::platform {

common::Result<void> set_clipboard_image_file(const std::filesystem::path& path) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::unexpected(std::string("no clipboard"));
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (image == nullptr) {
        std::string text = error ? error->message : "unreadable image";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    if (clipboard == nullptr) {
        g_object_unref(image);
        return std::unexpected(std::string("no clipboard"));
    }
    gtk_clipboard_set_image(clipboard, image);  // keeps its own reference
    // A clipboard manager, where one runs, keeps the image after we quit.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    g_object_unref(image);
    return {};
}

}  // namespace mizzlet::platform

// Reads the desktop's clipboard as another program would: prints the offered targets, one a
// line, and with an output path also writes the image/png data there. Exit code 0 when
// image/png is offered and its data arrived, 1 when not, 2 without a display.
#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GdkAtom* targets = nullptr;
    gint count = 0;
    bool offers_png = false;
    if (gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) {
        for (gint i = 0; i < count; ++i) {
            gchar* name = gdk_atom_name(targets[i]);
            std::printf("%s\n", name);
            offers_png = offers_png || std::strcmp(name, "image/png") == 0;
            g_free(name);
        }
        g_free(targets);
    }
    if (!offers_png) return 1;
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("image/png"));
    if (data == nullptr) return 1;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    bool ok = bytes != nullptr && length > 0;
    if (ok && argc > 1) {
        FILE* out = std::fopen(argv[1], "wb");
        ok = out != nullptr && std::fwrite(bytes, 1, static_cast<size_t>(length), out) == static_cast<size_t>(length);
        if (out) ok = std::fclose(out) == 0 && ok;
    }
    gtk_selection_data_free(data);
    return ok ? 0 : 1;
}

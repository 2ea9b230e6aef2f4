/* The anchor for desktop start-up: the least a WebKitGTK program does, one GtkWindow with one
 * WebKitWebView loading about:blank. Writes "load-finished <unix ms>" to standard error when
 * the load is done (the same form as the program's first-command trace), then idles until it
 * is killed, so its memory can be read the same way.
 * Given a page file instead, it loads that in a window made like the pet's (an RGBA visual and a
 * transparent view of the same size): the anchor for what a page drawing a little costs. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    fprintf(stderr, "load-finished %lld\n", (long long)(g_get_real_time() / 1000));
    fflush(stderr);
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    const char *page = argc > 1 ? argv[1] : NULL;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 364, 454);
    GtkWidget *view = webkit_web_view_new();
    char *uri = NULL;
    if (page) {
        GdkVisual *visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
        if (visual) gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
        char *absolute = g_canonicalize_filename(page, NULL);
        uri = g_filename_to_uri(absolute, NULL, NULL);
        g_free(absolute);
        if (!uri) {
            fprintf(stderr, "blank_webview: cannot name %s as a URI\n", page);
            return 2;
        }
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri ? uri : "about:blank");
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

#include "shell/gtk/program_icon.hpp"

#include <memory>

#include <cairo.h>
#include <gdk/gdk.h>

namespace mizzlet::shell {

namespace {

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Drawn in a 128-unit square scaled to the size asked for, so every size is sharp.
Surface draw_program_icon(int size) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, size / 128.0, size / 128.0);
    // Ears.
    cairo_set_source_rgb(cr, 0.96, 0.75, 0.22);
    for (double side : {-1.0, 1.0}) {
        cairo_move_to(cr, 64 + side * 50, 58);
        cairo_line_to(cr, 64 + side * 44, 8);
        cairo_line_to(cr, 64 + side * 14, 34);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    // The key cap as the head.
    const double x = 12, y = 28, w = 104, h = 88, r = 22;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.11, 0.20, 0.42);
    cairo_fill(cr);
    // Eyes.
    cairo_set_source_rgb(cr, 0.96, 0.75, 0.22);
    for (double side : {-1.0, 1.0}) {
        cairo_arc(cr, 64 + side * 20, 70, 7, 0, 2 * G_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

}  // namespace

GObjectPtr<GdkPixbuf> program_icon_pixbuf() {
    Surface surface = draw_program_icon(kProgramIconSize);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_get_from_surface(surface.get(), 0, 0, kProgramIconSize, kProgramIconSize));
}

bool write_program_icon_png(const std::filesystem::path& file, int size) {
    Surface surface = draw_program_icon(size);
    return cairo_surface_write_to_png(surface.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace mizzlet::shell

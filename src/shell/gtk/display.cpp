#include "shell/gtk/display.hpp"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "platform/open_with.hpp"

namespace mizzlet::shell {

namespace {

std::string_view env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "--display" names an X display, as DISPLAY does.
bool names_x_display(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--display")) return true;
    return false;
}

}  // namespace

bool has_render_node(const char* dri_dir) {
    DIR* dir = ::opendir(dri_dir);
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        found = std::string_view(entry->d_name).starts_with("renderD");
        if (found) break;
    }
    ::closedir(dir);
    return found;
}

Result<void> open_display(int& argc, char**& argv) {
    // On Wayland a window cannot choose its place, stay above others or keep out of the
    // taskbar, and X11 input shapes and focus do not exist: the pet wants the X11 side.
    const std::string_view x_display = names_x_display(argc, argv) ? "--display" : env("DISPLAY");
    switch (choose_display_backend(env("WAYLAND_DISPLAY"), x_display)) {
        case DisplayBackend::X11:
            gdk_set_allowed_backends("x11");
            // The web processes start GTK as well, and would take the Wayland side on their
            // own: where the compositor is slow to answer, or never does, a page waits on it.
            // They inherit this choice; programs opened for the user do not, and a value the
            // user set holds.
            platform::set_for_web_processes_only("GDK_BACKEND", "x11");
            break;
        case DisplayBackend::WaylandOnly:
            std::fprintf(stderr,
                         "[mizzlet] Wayland without XWayland: the pet cannot be placed or kept on top, "
                         "and keys and mouse of other applications are not seen\n");
            break;
        case DisplayBackend::Default: break;
    }
    // Where WebGL is drawn by Mesa's software rasteriser, its worker threads cost more than they
    // save on windows as small as ours: each frame wakes all of them for a few tiles, and a frame
    // drawn on the web process's own thread takes a third less processor time in all. The web
    // processes inherit this; a value the user set holds, and a GPU's driver never reads it.
    platform::set_for_web_processes_only("LP_NUM_THREADS", "0");
    // WebKit's own allocator hands freed pages back to the system several times a second, and
    // the pet's frames free and take again large buffers all the time: each hand-back flushes
    // the TLB of every core the web process runs on and the next frame faults the pages in
    // again, some fifth of the web process's time while the pet moves. The system allocator
    // keeps them. "Malloc=1" is WebKit's own switch for it; a value the user set holds.
    platform::set_for_web_processes_only("Malloc", "1");
    // That allocator gives each thread that allocates a heap of its own, and a web process runs
    // a score of them (the collector's helpers, the compilers, the painters, the compositor),
    // each heap keeping its own freed memory for its thread alone: one heap for all of them
    // keeps 3-7 MB less in the pet's web process at rest, and it grows less while typed at.
    // Read when a process starts, so it takes hold in the processes WebKit starts for us; a
    // value the user set holds.
    platform::set_for_web_processes_only("MALLOC_ARENA_MAX", "1");
    // JavaScriptCore's top compiler tier keeps 8-10 MB more in the pet's web process for code
    // our pages never run hot enough to gain from: its frames take no more processor time
    // without it. Its own switch; a value the user set holds.
    platform::set_for_web_processes_only("JSC_useFTLJIT", "0");
    // Without a GPU, WebKit's painting of the pages' layers through GL goes to the software
    // rasteriser as well, and keeps a GL drawing context, its shaders and caches in each web
    // process: about 22 MB in the pet's, for no gain in speed. Its own switch paints them on
    // the processor; the layers are still composited by GL. A value the user set holds.
    if (!has_render_node("/dev/dri")) platform::set_for_web_processes_only("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
    if (!gtk_init_check(&argc, &argv)) return std::unexpected(std::string("cannot open display"));
    return {};
}

}  // namespace mizzlet::shell

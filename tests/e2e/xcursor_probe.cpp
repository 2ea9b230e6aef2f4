// What a fresh X client gets for the cursor roles, as any program started now would: the theme
// and size from the display's resources, every Xcursor name of the 17 roles looked up through
// libXcursor's own search path (XCURSOR_PATH is the caller's business), and the arrow as the
// server shows it (a window with the first frame of "left_ptr" as its cursor under the pointer,
// read back with XFixes; an animated cursor reads back as the server's 1x1 placeholder).
// Prints one JSON object:
//   {"theme": …, "size": n, "names": {"left_ptr": {"role": "Arrow", "images": n, "width": n,
//    "xhot": n, "yhot": n}, …}, "server": {"width": n, "xhot": n, "yhot": n}}
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <nlohmann/json.hpp>

#include "platform/cursor/cursor_xcursor.hpp"

using nlohmann::json;

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::cerr << "cannot open display\n";
        return 2;
    }
    const char* theme = XcursorGetTheme(dpy);
    const int size = XcursorGetDefaultSize(dpy);
    json names = json::object();
    for (const auto& role : mizzlet::platform::xcursor_role_names()) {
        for (std::string_view name : role.names) {
            json found = {{"role", role.value_name}, {"images", 0}};
            if (XcursorImages* images = XcursorLibraryLoadImages(std::string(name).c_str(), theme, size)) {
                found["images"] = images->nimage;
                found["width"] = images->images[0]->width;
                found["xhot"] = images->images[0]->xhot;
                found["yhot"] = images->images[0]->yhot;
                XcursorImagesDestroy(images);
            }
            names[std::string(name)] = found;
        }
    }
    json server = nullptr;
    int event_base = 0, error_base = 0;
    if (XFixesQueryExtension(dpy, &event_base, &error_base)) {
        const Window root = DefaultRootWindow(dpy);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;  // placed where asked, whatever manages windows
        const Window window = XCreateWindow(dpy, root, 0, 0, 200, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect, &attributes);
        Cursor arrow = None;
        if (XcursorImages* images = XcursorLibraryLoadImages("left_ptr", theme, size)) {
            arrow = XcursorImageLoadCursor(dpy, images->images[0]);
            XcursorImagesDestroy(images);
        }
        XDefineCursor(dpy, window, arrow);
        XMapRaised(dpy, window);
        XWarpPointer(dpy, None, window, 0, 0, 0, 0, 100, 100);
        XSync(dpy, False);
        if (XFixesCursorImage* shown = XFixesGetCursorImage(dpy)) {
            server = {{"width", shown->width}, {"height", shown->height}, {"xhot", shown->xhot}, {"yhot", shown->yhot}};
            XFree(shown);
        }
        XDestroyWindow(dpy, window);
        if (arrow) XFreeCursor(dpy, arrow);
    }
    std::cout
        << json({{"theme", theme ? json(theme) : json(nullptr)}, {"size", size}, {"names", names}, {"server", server}})
               .dump()
        << "\n";
    XCloseDisplay(dpy);
    return 0;
}

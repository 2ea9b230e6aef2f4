// For the end-to-end tests: prints "<window id> <rectangles>" for every top-level window whose
// WM_NAME is the argument, the rectangles being those of its input shape (0: every click goes
// through it). Nothing printed: no such window (yet).
#include <cstdio>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <window name>\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (!XFetchName(d, children[i], &name) || name == nullptr) continue;
            if (std::strcmp(name, argv[1]) == 0) {
                int rects = 0, ordering = 0;
                XRectangle* shape = XShapeGetRectangles(d, children[i], ShapeInput, &rects, &ordering);
                if (shape) XFree(shape);
                std::printf("%lu %d\n", children[i], rects);
            }
            XFree(name);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return 0;
}

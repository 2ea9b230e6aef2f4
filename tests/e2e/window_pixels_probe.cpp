// A window's own pixels as the X server holds them, read with XGetImage on the window itself
// (not the screen): for a window of an alpha visual, its colour and alpha before anything
// composites it over what lies beneath. Writes a PAM image (RGB_ALPHA, 8 bits a channel) to
// standard output; a window without alpha reads as opaque. Exit code 1 when the window cannot
// be read (gone, unmapped), 2 without a display or a window id.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The 8-bit value of the channel under `mask` in `pixel`.
unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 255;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    unsigned long value = (pixel & mask) >> shift;
    unsigned long max = mask >> shift;
    return static_cast<unsigned>(value * 255 / max);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    XSetErrorHandler(&ignore_errors);
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 1;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return 1;
    // Depth 32 is the alpha visual: what the colour masks leave of the pixel is its alpha.
    const unsigned long colour = image->red_mask | image->green_mask | image->blue_mask;
    const unsigned long alpha_mask = attributes.depth == 32 ? 0xffffffffUL & ~colour : 0;
    std::vector<unsigned char> out;
    out.reserve(static_cast<std::size_t>(image->width) * image->height * 4);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out.push_back(static_cast<unsigned char>(channel(p, image->red_mask)));
            out.push_back(static_cast<unsigned char>(channel(p, image->green_mask)));
            out.push_back(static_cast<unsigned char>(channel(p, image->blue_mask)));
            out.push_back(static_cast<unsigned char>(channel(p, alpha_mask)));
        }
    }
    std::printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", image->width,
                image->height);
    std::fwrite(out.data(), 1, out.size(), stdout);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}

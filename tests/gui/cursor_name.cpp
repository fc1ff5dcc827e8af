// Prints the name of the pointer's cursor as the X server has it (XFixes), its size and a
// hash of its pixels, as in "text 24x24 1f3a...". A cursor theme's animated cursors, such as
// its busy cursor, carry no name: "(unnamed)"; their hash is the current frame's.
// Usage: cursor_name
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <memory>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct CursorImageFree {
    void operator()(XFixesCursorImage* image) const { XFree(image); }
};

unsigned long PixelHash(const XFixesCursorImage& image) {
    unsigned long hash = 5381;
    const long count = static_cast<long>(image.width) * image.height;
    for (long i = 0; i < count; ++i) {
        hash = hash * 33 + image.pixels[i];
    }
    return hash;
}

} // namespace

int main() {
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    int eventBase = 0;
    int errorBase = 0;
    if (!display || !XFixesQueryExtension(display.get(), &eventBase, &errorBase)) {
        std::fprintf(stderr, "cursor_name: no display with the XFixes extension\n");
        return 1;
    }
    const std::unique_ptr<XFixesCursorImage, CursorImageFree> image(
        XFixesGetCursorImage(display.get()));
    if (!image) {
        std::fprintf(stderr, "cursor_name: the server gave no cursor image\n");
        return 1;
    }
    const bool named = image->name != nullptr && image->name[0] != '\0';
    std::printf("%s %ux%u %lx\n", named ? image->name : "(unnamed)", image->width, image->height,
                PixelHash(*image));
    return 0;
}

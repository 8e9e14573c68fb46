/* Prints the cursor the X server shows now (XFixes): a digest of its image,
 * its size and hot spot, and its name where it has one ("-" where not). The
 * real-display tests compare it over a window before and during a run.
 *
 *   cursor_probe        (on $DISPLAY)
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdint.h>
#include <stdio.h>

int main(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "cursor_probe: cannot open the display\n");
        return 2;
    }
    int event, error;
    if (!XFixesQueryExtension(d, &event, &error)) {
        fprintf(stderr, "cursor_probe: the server has no XFixes\n");
        return 2;
    }
    XFixesCursorImage* img = XFixesGetCursorImage(d);
    if (!img) {
        fprintf(stderr, "cursor_probe: no cursor image\n");
        return 2;
    }
    /* FNV-1a over the pixels (ARGB, one unsigned long each). */
    uint64_t h = 1469598103934665603ull;
    for (unsigned long i = 0; i < (unsigned long)img->width * img->height; ++i) {
        uint32_t p = (uint32_t)img->pixels[i];
        for (int b = 0; b < 4; ++b) {
            h ^= (p >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    printf("%016llx %ux%u+%u+%u %s\n", (unsigned long long)h, img->width, img->height, img->xhot, img->yhot,
           img->name && *img->name ? img->name : "-");
    XFree(img);
    XCloseDisplay(d);
    return 0;
}

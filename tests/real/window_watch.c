/* Watches the windows the window manager manages (_NET_CLIENT_LIST on the
 * root window) and prints, as they come and go, those titled TITLE:
 *
 *   +ID MS       a window titled TITLE is managed (mapped), MS milliseconds
 *                after the start
 *   -ID MS       it is no longer managed (unmapped or destroyed)
 *   max N        on the way out: most windows titled TITLE managed at once
 *   distinct N   on the way out: how many different windows had TITLE
 *   until ID MS  a window titled UNTIL is managed: the watch ends (code 0)
 *
 * A window counts under the title it has now: one shown under another title
 * and given TITLE afterwards comes when it takes TITLE.
 *
 * It prints "ready" once it listens, so that a script starts the program it
 * watches only then. Ends with code 1 after SECONDS (default 120) without a
 * window titled UNTIL.
 *
 *   window_watch TITLE UNTIL [SECONDS]      (on $DISPLAY)
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static Display* d;
static Atom clientList, netWmName, wmName, utf8;
static const char* title;
static const char* until;
static struct timespec start;

#define MAX_SEEN 65536
static Window shown[MAX_SEEN];
static int nShown;
static Window seenIds[MAX_SEEN];
static int nSeen;
static int most;

static int IgnoreErrors(Display* dpy, XErrorEvent* e) {
    (void)dpy;
    (void)e;
    return 0;
}

static long Ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

/* The window's title (_NET_WM_NAME, else WM_NAME), or "" where it has none. */
static void TitleOf(Window w, char* out, size_t size) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    out[0] = 0;
    if (XGetWindowProperty(d, w, netWmName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data && type == utf8) {
        snprintf(out, size, "%.*s", (int)n, (char*)data);
        XFree(data);
        return;
    }
    if (data) XFree(data);
    char* name = NULL;
    if (XFetchName(d, w, &name) && name) {
        snprintf(out, size, "%s", name);
        XFree(name);
    }
}

static int Contains(const Window* list, int n, Window w) {
    for (int i = 0; i < n; ++i)
        if (list[i] == w) return 1;
    return 0;
}

static void Summary(void) {
    printf("max %d\ndistinct %d\n", most, nSeen);
    fflush(stdout);
}

/* Looks at the managed windows now; returns 1 once a window titled UNTIL is there. */
static int Check(void) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = NULL;
    Window now[MAX_SEEN];
    int nNow = 0;
    Window stop = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), clientList, 0, MAX_SEEN, False, XA_WINDOW, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
        const Window* ids = (const Window*)data;
        for (unsigned long i = 0; i < n; ++i) {
            char name[1024];
            /* Told of its title's changes from now on. */
            XSelectInput(d, ids[i], PropertyChangeMask);
            TitleOf(ids[i], name, sizeof name);
            if (strcmp(name, title) == 0 && nNow < MAX_SEEN) now[nNow++] = ids[i];
            if (strcmp(name, until) == 0) stop = ids[i];
        }
        XFree(data);
    }
    for (int i = 0; i < nShown; ++i)
        if (!Contains(now, nNow, shown[i])) printf("-0x%lx %ld\n", shown[i], Ms());
    for (int i = 0; i < nNow; ++i) {
        if (!Contains(shown, nShown, now[i])) printf("+0x%lx %ld\n", now[i], Ms());
        if (!Contains(seenIds, nSeen, now[i]) && nSeen < MAX_SEEN) seenIds[nSeen++] = now[i];
    }
    memcpy(shown, now, sizeof(Window) * (size_t)nNow);
    nShown = nNow;
    if (nNow > most) most = nNow;
    fflush(stdout);
    if (stop) {
        printf("until 0x%lx %ld\n", stop, Ms());
        return 1;
    }
    return 0;
}

static void TimedOut(int sig) {
    (void)sig;
    printf("timeout\n");
    Summary();
    _exit(1);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: window_watch TITLE UNTIL [SECONDS]\n");
        return 2;
    }
    title = argv[1];
    until = argv[2];
    const int seconds = argc > 3 ? atoi(argv[3]) : 120;
    clock_gettime(CLOCK_MONOTONIC, &start);
    d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "window_watch: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
    netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    wmName = XInternAtom(d, "WM_NAME", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    XSync(d, False);
    signal(SIGALRM, TimedOut);
    alarm((unsigned)seconds);
    printf("ready\n");
    fflush(stdout);
    if (Check()) {
        Summary();
        return 0;
    }
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != PropertyNotify) continue;
        if (e.xproperty.atom != clientList && e.xproperty.atom != netWmName && e.xproperty.atom != wmName) continue;
        if (Check()) break;
    }
    Summary();
    XCloseDisplay(d);
    return 0;
}

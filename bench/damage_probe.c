/* Watches one X window for repaints (the DAMAGE extension) and tells when a chosen
 * cell of it has been painted in a chosen state. Driven line by line on stdin by
 * scripts/latency, which writes the bytes at the far end of the line:
 *
 *   window        picks the largest mapped top-level window (the terminal's, on a
 *                 private X server with no other clients); prints its size
 *   snap          keeps a picture of the window as it is now
 *   diff          prints the box (x y w h) where the window now differs from the snap:
 *                 the cell the driver has just drawn; the box is watched from now on
 *   wait LIT T    drops the damage seen so far, prints "armed", then waits until the watched box
 * has been repainted showing the lit state (LIT 1) or the unlit one (LIT 0), at most T ms; prints
 * the CLOCK_MONOTONIC time in ns of the damage event that showed it, or "timeout"
 *
 * Lit and unlit are told apart by the box's mean brightness against the two
 * references taken at "diff" (unlit: the snap, lit: now).
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display* dpy;
static Window target;
static int damageEvent;
static XImage* snap;
static int bx, by, bw, bh;
static double unlitLevel, litLevel;

static long long NowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static Window Largest(void) {
    Window root = DefaultRootWindow(dpy), parent, *children = NULL, best = 0;
    unsigned int n = 0;
    long bestArea = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        if ((long)a.width * a.height > bestArea) {
            bestArea = (long)a.width * a.height;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

static XImage* Grab(int x, int y, int w, int h) {
    return XGetImage(dpy, target, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
}

static double Level(XImage* img, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            sum += (double)((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
        }
    return w > 0 && h > 0 ? sum / (w * h) : 0;
}

static int Intersects(const XRectangle* r) {
    return r->x < bx + bw && bx < r->x + r->width && r->y < by + bh && by < r->y + r->height;
}

/* Waits for damage that leaves the box in the wanted state. */
static void Wait(int lit, int timeoutMs) {
    /* What was drawn before the driver's write says nothing about it. */
    XSync(dpy, False);
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
    }
    printf("armed\n");
    fflush(stdout);
    const long long deadline = NowNs() + (long long)timeoutMs * 1000000LL;
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != damageEvent + XDamageNotify) continue;
            const long long at = NowNs();
            XDamageNotifyEvent* d = (XDamageNotifyEvent*)&e;
            if (!Intersects(&d->area)) continue;
            XImage* img = Grab(bx, by, bw, bh);
            if (!img) continue;
            const double level = Level(img, 0, 0, bw, bh);
            XDestroyImage(img);
            const int nowLit = (level - unlitLevel) * (level - unlitLevel) >
                               (level - litLevel) * (level - litLevel);
            if (nowLit == lit) {
                printf("%lld\n", at);
                fflush(stdout);
                return;
            }
        }
        const long long left = deadline - NowNs();
        if (left <= 0) break;
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, (int)(left / 1000000LL) + 1);
    }
    printf("timeout\n");
    fflush(stdout);
}

int main(void) {
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "damage_probe: no display\n");
        return 1;
    }
    int errorBase;
    if (!XDamageQueryExtension(dpy, &damageEvent, &errorBase)) {
        fprintf(stderr, "damage_probe: the X server has no DAMAGE extension\n");
        return 1;
    }
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        int lit, timeoutMs;
        if (strncmp(line, "window", 6) == 0) {
            target = Largest();
            XWindowAttributes a;
            if (!target || !XGetWindowAttributes(dpy, target, &a)) {
                printf("none\n");
            } else {
                /* One event per rectangle drawn, each with its own time. */
                XDamageCreate(dpy, target, XDamageReportRawRectangles);
                XSync(dpy, False);
                printf("%d %d\n", a.width, a.height);
            }
        } else if (strncmp(line, "snap", 4) == 0) {
            XWindowAttributes a;
            XGetWindowAttributes(dpy, target, &a);
            if (snap) XDestroyImage(snap);
            snap = Grab(0, 0, a.width, a.height);
            printf("ok\n");
        } else if (strncmp(line, "diff", 4) == 0) {
            XImage* now = snap ? Grab(0, 0, snap->width, snap->height) : NULL;
            int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
            for (int y = 0; now && y < snap->height; ++y)
                for (int x = 0; x < snap->width; ++x)
                    if (XGetPixel(now, x, y) != XGetPixel(snap, x, y)) {
                        if (x < x0) x0 = x;
                        if (y < y0) y0 = y;
                        if (x > x1) x1 = x;
                        if (y > y1) y1 = y;
                    }
            if (x1 < 0) {
                printf("none\n");
            } else {
                bx = x0, by = y0, bw = x1 - x0 + 1, bh = y1 - y0 + 1;
                unlitLevel = Level(snap, bx, by, bw, bh);
                litLevel = Level(now, bx, by, bw, bh);
                printf("%d %d %d %d\n", bx, by, bw, bh);
            }
            if (now) XDestroyImage(now);
        } else if (sscanf(line, "wait %d %d", &lit, &timeoutMs) == 2) {
            Wait(lit, timeoutMs);
        } else {
            printf("?\n");
        }
        fflush(stdout);
    }
    XCloseDisplay(dpy);
    return 0;
}

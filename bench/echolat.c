/* echolat: how long a typed key takes to show, in one rectangle of an X11 window.
 *
 * Only the rectangle is watched, so another part of the same window may change all the time (a
 * pane running `yes` beside the pane typed into). Calibration types one 'a', finds the rows of the
 * rectangle that changed (the cursor's row) and erases it again; each sample then waits until
 * that strip is still, sends a key with XTest and polls the strip with XShmGetImage until a
 * colour channel moves by more than 8. Keys go eight letters, then eight backspaces, so the
 * line never wraps.
 *
 *   echolat -w WINDOW -x X -y Y -W WIDTH -H HEIGHT [-n 300] [-T 1000] [-c]
 * X, Y, WIDTH and HEIGHT are in pixels within the window. Prints
 *   N=.. median=.. p90=.. p99=.. max=.. timeouts=..   (milliseconds)
 * A key not seen within the timeout (-T, 1000 ms) counts as a sample of that length.
 * With -c it sends Ctrl+C once instead, when the rectangle is still, and prints
 *   ctrl-c=..   (milliseconds to the first change in the rectangle, or the timeout)
 * Build: cc -O2 -o echolat echolat.c -lX11 -lXext -lXtst
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static Display *dpy;
static Window root;

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void sleep_ms(double ms)
{
    struct timespec ts = {(time_t)(ms / 1000), (long)((ms - (double)(time_t)(ms / 1000) * 1000) * 1e6)};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

typedef struct {
    XImage *img;
    XShmSegmentInfo shm;
    int x, y, w, h;
    size_t bytes;
} Shot;

static int shot_open(Shot *s, int x, int y, int w, int h)
{
    int scr = DefaultScreen(dpy);
    memset(s, 0, sizeof *s);
    s->x = x, s->y = y, s->w = w, s->h = h;
    s->img = XShmCreateImage(dpy, DefaultVisual(dpy, scr), DefaultDepth(dpy, scr), ZPixmap, NULL, &s->shm, w, h);
    if (!s->img)
        return -1;
    s->bytes = (size_t)s->img->bytes_per_line * h;
    s->shm.shmid = shmget(IPC_PRIVATE, s->bytes, IPC_CREAT | 0600);
    if (s->shm.shmid < 0)
        return -1;
    s->shm.shmaddr = s->img->data = shmat(s->shm.shmid, NULL, 0);
    s->shm.readOnly = False;
    if (!XShmAttach(dpy, &s->shm))
        return -1;
    XSync(dpy, False);
    shmctl(s->shm.shmid, IPC_RMID, NULL);
    return 0;
}

static void take(Shot *s) { XShmGetImage(dpy, root, s->img, s->x, s->y, AllPlanes); }

/* A channel moving by more than 8: smaller steps are blending noise, not an echo. */
static int differs(const unsigned char *a, const unsigned char *b, size_t n)
{
    if (!memcmp(a, b, n))
        return 0;
    for (size_t i = 0; i < n; i++)
        if (abs((int)a[i] - (int)b[i]) > 8)
            return 1;
    return 0;
}

static void key(KeyCode k)
{
    XTestFakeKeyEvent(dpy, k, True, CurrentTime);
    XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    XFlush(dpy);
}

static int by_value(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double rank(const double *v, int n, double q)
{
    int k = (int)(q * n + 0.999999) - 1;
    return v[k < 0 ? 0 : k >= n ? n - 1 : k];
}

int main(int argc, char **argv)
{
    Window win = 0;
    int rx = -1, ry = -1, rw = 0, rh = 0, n = 300, timeout = 1000, interrupt = 0, o;
    while ((o = getopt(argc, argv, "w:x:y:W:H:n:T:c")) != -1) {
        switch (o) {
        case 'w': win = strtoul(optarg, NULL, 0); break;
        case 'x': rx = atoi(optarg); break;
        case 'y': ry = atoi(optarg); break;
        case 'W': rw = atoi(optarg); break;
        case 'H': rh = atoi(optarg); break;
        case 'n': n = atoi(optarg); break;
        case 'T': timeout = atoi(optarg); break;
        case 'c': interrupt = 1; break;
        default: goto usage;
        }
    }
    if (!win || rx < 0 || ry < 0 || rw < 1 || rh < 1 || n < 1) {
    usage:
        fprintf(stderr, "usage: echolat -w WINDOW -x X -y Y -W WIDTH -H HEIGHT [-n N] [-T timeout_ms]\n");
        return 2;
    }
    if (!(dpy = XOpenDisplay(NULL))) {
        fprintf(stderr, "echolat: no display\n");
        return 1;
    }
    root = DefaultRootWindow(dpy);
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min) || !XShmQueryExtension(dpy)) {
        fprintf(stderr, "echolat: the X server lacks XTest or MIT-SHM\n");
        return 1;
    }
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, win, &wa) || wa.map_state != IsViewable) {
        fprintf(stderr, "echolat: window 0x%lx is not viewable\n", win);
        return 1;
    }
    int wx, wy;
    Window child;
    XTranslateCoordinates(dpy, win, root, 0, 0, &wx, &wy, &child);
    if (rx + rw > wa.width || ry + rh > wa.height) {
        fprintf(stderr, "echolat: the rectangle leaves the window (%dx%d)\n", wa.width, wa.height);
        return 1;
    }
    Shot area;
    if (shot_open(&area, wx + rx, wy + ry, rw, rh)) {
        fprintf(stderr, "echolat: no shared memory\n");
        return 1;
    }

    XRaiseWindow(dpy, win);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), area.x + rw / 2, area.y + rh / 2, CurrentTime);
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    XSync(dpy, False);
    sleep_ms(300);

    const KeyCode back = XKeysymToKeycode(dpy, XK_BackSpace);
    unsigned char *before = malloc(area.bytes);
    take(&area);
    for (int still = 0, tries = 0; still < 3 && tries < 100; tries++) {
        memcpy(before, area.img->data, area.bytes);
        sleep_ms(100);
        take(&area);
        still = differs(before, (unsigned char *)area.img->data, area.bytes) ? 0 : still + 1;
    }
    if (interrupt) {
        const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
        memcpy(before, area.img->data, area.bytes);
        XTestFakeKeyEvent(dpy, ctrl, True, CurrentTime);
        const double t0 = now_ms();
        key(XKeysymToKeycode(dpy, XK_c));
        XTestFakeKeyEvent(dpy, ctrl, False, CurrentTime);
        XFlush(dpy);
        double t;
        for (;;) {
            take(&area);
            t = now_ms() - t0;
            if (differs(before, (unsigned char *)area.img->data, area.bytes) || t > timeout)
                break;
            usleep(500);
        }
        printf("ctrl-c=%.1f%s\n", t, t > timeout ? " (timeout)" : "");
        XCloseDisplay(dpy);
        return 0;
    }
    memcpy(before, area.img->data, area.bytes);
    key(XKeysymToKeycode(dpy, XK_a));
    /* The echo may be slow (that is what is measured): wait up to 5 s for it, then 200 ms more
     * for the row to be drawn whole. */
    const size_t row = (size_t)area.img->bytes_per_line;
    for (double t0 = now_ms(); now_ms() - t0 < 5000;) {
        sleep_ms(20);
        take(&area);
        if (differs(before, (unsigned char *)area.img->data, area.bytes))
            break;
    }
    sleep_ms(200);
    take(&area);
    int top = -1, bottom = -1;
    for (int y = 0; y < rh; y++)
        if (differs(before + y * row, (unsigned char *)area.img->data + y * row, row)) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    key(back);
    sleep_ms(500);
    if (top < 0) {
        fprintf(stderr, "echolat: a key changed nothing in the rectangle within 5 s\n");
        return 1;
    }
    top = top < 3 ? 0 : top - 3;
    bottom = bottom + 3 >= rh ? rh - 1 : bottom + 3;
    Shot strip;
    if (shot_open(&strip, area.x, area.y + top, rw, bottom - top + 1)) {
        fprintf(stderr, "echolat: no shared memory\n");
        return 1;
    }
    fprintf(stderr, "echolat: watching %dx%d at %d,%d on the screen\n", strip.w, strip.h, strip.x, strip.y);

    unsigned char *base = malloc(strip.bytes);
    double *samples = malloc(sizeof(double) * (size_t)n);
    int got = 0, timeouts = 0;
    srand((unsigned)getpid());
    for (int i = 0; i < n; i++) {
        const int pos = i % 16;
        const KeyCode k = pos >= 8 ? back : XKeysymToKeycode(dpy, XK_a + (i / 16 + pos) % 26);
        sleep_ms(20 + rand() % 41);
        for (int tries = 0;; tries++) {
            take(&strip);
            memcpy(base, strip.img->data, strip.bytes);
            sleep_ms(3);
            take(&strip);
            if (!differs(base, (unsigned char *)strip.img->data, strip.bytes))
                break;
            if (tries > 300) {
                fprintf(stderr, "echolat: the typed line never stays still\n");
                return 1;
            }
        }
        const double t0 = now_ms();
        key(k);
        for (;;) {
            take(&strip);
            const double t = now_ms();
            if (differs(base, (unsigned char *)strip.img->data, strip.bytes)) {
                samples[got++] = t - t0;
                break;
            }
            if (t - t0 > timeout) {  /* counted at the timeout: a lower bound, still a sample */
                samples[got++] = t - t0;
                timeouts++;
                break;
            }
            usleep(500);
        }
    }
    qsort(samples, (size_t)got, sizeof *samples, by_value);
    const double median = got % 2 ? samples[got / 2] : (samples[got / 2 - 1] + samples[got / 2]) / 2;
    printf("N=%d median=%.1f p90=%.1f p99=%.1f max=%.1f timeouts=%d\n", got, median, rank(samples, got, 0.90),
           rank(samples, got, 0.99), samples[got - 1], timeouts);
    XCloseDisplay(dpy);
    return 0;
}

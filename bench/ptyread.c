/* ptyread: a plain reader of a pseudo-terminal, the yardstick for a terminal's throughput. Runs
 * COMMAND under a new pseudo-terminal of COLS x ROWS and reads the master side as fast as it can,
 * throwing the bytes away, until the child has ended and nothing is left to read. Prints the
 * bytes read and the seconds from the start of the child to the end.
 *
 *   ptyread COLS ROWS COMMAND [ARG...]
 * Build: cc -O2 -o ptyread ptyread.c -lutil
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: ptyread COLS ROWS COMMAND [ARG...]\n");
        return 2;
    }
    const int cols = atoi(argv[1]), rows = atoi(argv[2]);
    if (cols <= 0 || rows <= 0 || cols > 65535 || rows > 65535) {
        fprintf(stderr, "ptyread: COLS and ROWS are numbers from 1 to 65535\n");
        return 2;
    }
    struct winsize ws = {.ws_row = (unsigned short)rows, .ws_col = (unsigned short)cols};
    int master = -1;
    const double start = now();
    const pid_t pid = forkpty(&master, NULL, NULL, &ws);
    if (pid < 0) {
        perror("ptyread: forkpty");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[3], argv + 3);
        perror("ptyread: exec");
        _exit(127);
    }
    static char buffer[1 << 16];
    unsigned long long total = 0;
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            total += (unsigned long long)n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; /* EIO: every slave descriptor is closed */
    }
    int status = 0;
    waitpid(pid, &status, 0);
    printf("%llu bytes %.3f s\n", total, now() - start);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

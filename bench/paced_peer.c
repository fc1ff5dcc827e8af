/* A modem for one-shot benchmarks: answers each link check command with the test pattern,
 * every byte written in its own absolute slot at 9600 baud 8N1 from the command's arrival,
 * and marks when the client has closed the port. Usage: paced_peer LINK
 * Prints "ready DEVICE", then per command "COMMAND_NS LAST_BYTE_NS CLOSED_NS" on
 * CLOCK_MONOTONIC, the clock of Python's time.monotonic_ns(). Ends on SIGTERM or SIGINT. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kPatternLength = 360, kCloseWaitMs = 30000 };
static const char kCommand[] = "~%TWUWM.COMD56";
static const int64_t kByteNs = 10LL * 1000000000LL / 9600;

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void sleep_until(int64_t ns) {
    const struct timespec slot = {(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &slot, NULL) == EINTR) {
    }
}

static void build_pattern(char* out) {
    for (int k = 0; k < 20; ++k, out += 18) {
        for (int bit = 15; bit >= 0; --bit) {
            out[15 - bit] = (k >> bit) & 1 ? '1' : '0';
        }
        out[16] = 'x';
        out[17] = '\n';
    }
}

/* Our own slave descriptor keeps the master from reporting a hang-up while no client is there. */
static int open_slave(const char* path) {
    struct termios raw;
    const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

/* Waits for the command; 1 when it came, 0 when the master failed. */
static int await_command(int master) {
    size_t matched = 0;
    char byte;
    struct pollfd watch = {master, POLLIN, 0};
    while (poll(&watch, 1, -1) >= 0 || errno == EINTR) {
        if ((watch.revents & POLLIN) == 0 || read(master, &byte, 1) != 1) {
            continue;
        }
        matched = byte == kCommand[matched] ? matched + 1 : (byte == kCommand[0] ? 1 : 0);
        if (matched == sizeof kCommand - 1) {
            return 1;
        }
    }
    return 0;
}

static int64_t send_paced(int master, const char* reply, int64_t start) {
    int64_t last = start;
    for (int i = 0; i < kPatternLength; ++i) {
        sleep_until(start + i * kByteNs);
        if (write(master, reply + i, 1) != 1) {
            break;
        }
        last = now_ns();
    }
    return last;
}

static int64_t await_close(int master) {
    struct pollfd watch = {master, 0, 0};
    const int64_t bound = now_ns() + kCloseWaitMs * 1000000LL;
    while (now_ns() < bound) {
        if (poll(&watch, 1, kCloseWaitMs) > 0 && (watch.revents & POLLHUP) != 0) {
            return now_ns();
        }
    }
    return -1;
}

int main(int argc, char** argv) {
    char reply[kPatternLength];
    if (argc != 2) {
        fputs("usage: paced_peer LINK\n", stderr);
        return 2;
    }
    build_pattern(reply);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        perror("pseudo-terminal");
        return 1;
    }
    const char* slave = ptsname(master);
    unlink(argv[1]);
    int own = open_slave(slave);
    if (own < 0 || symlink(slave, argv[1]) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("ready %s\n", slave);
    fflush(stdout);
    while (await_command(master)) {
        const int64_t command = now_ns();
        close(own);
        const int64_t last = send_paced(master, reply, command);
        const int64_t closed = await_close(master);
        printf("%lld %lld %lld\n", (long long)command, (long long)last, (long long)closed);
        fflush(stdout);
        own = open_slave(slave);
        if (own < 0) {
            perror(slave);
            return 1;
        }
    }
    return 1;
}

/* The link check as a minimal C program does it: one byte per poll(), nothing else.
 * A benchmark peer: the least a one-shot check can cost on this machine.
 * Usage: plain_reader DEVICE; exit 0 when the reply is the test pattern. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

enum { kMaxReply = 511, kFirstByteMs = 10000, kIntervalMs = 100, kPatternLength = 360 };

static int pattern_matches(const unsigned char* reply, int count) {
    char line[19];
    if (count < kPatternLength) {
        return 0;
    }
    for (int k = 0; k < 20; ++k) {
        for (int bit = 15; bit >= 0; --bit) {
            line[15 - bit] = (k >> bit) & 1 ? '1' : '0';
        }
        line[16] = 'x';
        line[17] = '\n';
        if (memcmp(reply + k * 18, line, 18) != 0) {
            return 0;
        }
    }
    return 1;
}

int main(int argc, char** argv) {
    static const char command[] = "~%TWUWM.COMD56";
    unsigned char reply[kMaxReply];
    int count = 0;
    struct termios settings;
    if (argc != 2) {
        fputs("usage: plain_reader DEVICE\n", stderr);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &settings) != 0) {
        perror(argv[1]);
        return 2;
    }
    cfmakeraw(&settings);
    cfsetspeed(&settings, B9600);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcflush(fd, TCIOFLUSH) != 0 ||
        write(fd, command, sizeof command - 1) != (ssize_t)(sizeof command - 1)) {
        perror(argv[1]);
        return 2;
    }
    struct pollfd watch = {fd, POLLIN, 0};
    while (count < kMaxReply && poll(&watch, 1, count == 0 ? kFirstByteMs : kIntervalMs) > 0 &&
           read(fd, reply + count, 1) == 1) {
        ++count;
    }
    /* Exclusive mode outlives the close: others would find the port refused. */
    ioctl(fd, TIOCNXCL);
    close(fd);
    return pattern_matches(reply, count) ? 0 : 4;
}

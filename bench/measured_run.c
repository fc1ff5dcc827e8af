/* Runs PROGRAM as a child and writes on descriptor 3, CLOCK_MONOTONIC in nanoseconds:
 *   start PID NS                  just before the child's execve
 *   end STATUS USER_US SYSTEM_US MAXRSS_KIB NS   when wait4 has returned
 * Built static and forking once, so the peak resident memory wait4 reports is the program's:
 * the kernel keeps the largest of a process's own and of every image it replaced. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int main(int argc, char** argv) {
    int status = 0;
    struct rusage usage;
    if (argc < 2) {
        fputs("usage: measured_run PROGRAM [ARG...]\n", stderr);
        return 127;
    }
    const pid_t child = fork();
    if (child == 0) {
        dprintf(3, "start %d %lld\n", (int)getpid(), now_ns());
        close(3);
        execv(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        perror("measured_run");
        return 127;
    }
    const long long ended = now_ns();
    dprintf(3, "end %d %lld %lld %ld %lld\n", status,
            (long long)usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec,
            (long long)usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec, usage.ru_maxrss,
            ended);
    return 0;
}

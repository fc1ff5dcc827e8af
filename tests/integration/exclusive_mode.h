#pragma once

// The kernel's exclusive mode of a tty as the tests read it. qemu-user 7.2 answers TIOCGEXCL
// with ENOSYS: under it the mode cannot be read from the program's side, and the check says
// so in the test's output instead of failing; the other claims are checked all the same.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>

inline void ExpectExclusiveMode(int fd, bool expected) {
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0 && errno == ENOSYS) {
        ::testing::Test::RecordProperty("gap", "TIOCGEXCL unsupported here");
        std::fprintf(stderr, "gap: TIOCGEXCL answers ENOSYS here (an emulator's gap); the "
                             "exclusive mode goes unchecked\n");
        return;
    }
    EXPECT_EQ(exclusive != 0, expected)
        << "the kernel's exclusive mode, by TIOCGEXCL: " << std::strerror(errno);
}

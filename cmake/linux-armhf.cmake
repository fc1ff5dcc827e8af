# Cross build for 32-bit ARM Linux with hardware floating point (Debian armhf):
# crossbuild-essential-armhf, libudev-dev:armhf.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TARROWIN_TARGET_TRIPLET arm-linux-gnueabihf)
set(TARROWIN_QEMU qemu-arm)
set(TARROWIN_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# GCC notes every function that passes a std::pair-like value the way GCC 7.1 began to; the
# whole program is built by one compiler, so the note has nothing to say here.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

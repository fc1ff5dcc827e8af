# Cross build for 32-bit ARM Linux with hardware floating point (Debian armhf):
# crossbuild-essential-armhf, libudev-dev:armhf.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TARROWIN_TARGET_TRIPLET arm-linux-gnueabihf)
set(TARROWIN_QEMU qemu-arm)
set(TARROWIN_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Cross build for 64-bit ARM Linux (Debian arm64): crossbuild-essential-arm64, libudev-dev:arm64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARROWIN_TARGET_TRIPLET aarch64-linux-gnu)
set(TARROWIN_QEMU qemu-aarch64)
set(TARROWIN_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

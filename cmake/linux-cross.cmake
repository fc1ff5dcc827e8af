# The common part of the ARM Linux toolchain files: Debian's cross compiler for
# TARROWIN_TARGET_TRIPLET, the target's libraries from multiarch (/usr/lib/<triplet>), and the
# tests run by qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TARROWIN_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARROWIN_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARROWIN_TARGET_TRIPLET})

# pkg-config sees the target's .pc files alone, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARROWIN_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The programs run on the target's runtime from multiarch (libc6:<arch> and the others the
# package depends on), loaded from / as on the target. A prefix of /usr/<triplet> (-L,
# QEMU_LD_PREFIX) would load the cross toolchain's C library beside multiarch's, whose builds
# differ: the first thread a program starts then hangs or crashes.
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARROWIN_QEMU})

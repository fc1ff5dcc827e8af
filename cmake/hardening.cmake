# What dpkg-buildflags gives a Debian package with hardening=+all: fortified C library calls,
# a stack protector, and a read-only relocation table resolved at start (full RELRO). PIE is
# the compiler's default. Fortify needs the optimiser, so only the optimised builds have it.
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>
                    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)

# The Debian package (`make package`): everything the project installs, under /usr, with
# the dependencies that dpkg-shlibdeps finds for the programs' shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarrowin-test)
set(CPACK_PACKAGE_VENDOR "Tarrowin Test developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Field test tool for a Tarrowin modem on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Checks the serial link to a Tarrowin modem and queries its status, from a small dialog.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarrowin Test developers <tarrowin-test@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Makes the lock folder at install rather than at the next boot.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/tools/lock-folder/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

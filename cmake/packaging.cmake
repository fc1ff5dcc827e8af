# The Debian package (`make package`): everything the project installs, under /usr, with
# the dependencies that dpkg-shlibdeps finds for the programs' shared libraries, and what
# Debian asks of a package: a machine-readable copyright, a changelog, AppStream data.
set(TARROWIN_MAINTAINER "The Tarrowin Test authors <maintainers@tarrowin-test.org>"
    CACHE STRING "Maintainer of the .deb and its changelog: Name <address>")
set(TARROWIN_HOMEPAGE "https://tarrowin-test.org/"
    CACHE STRING "Home page named by the package and its AppStream data")
set(TARROWIN_SCREENSHOT_URL "${TARROWIN_HOMEPAGE}screenshot.png"
    CACHE STRING "Where software centres fetch the screenshot (docs/screenshot.png)")
# Never changes once published: software centres know the program by it.
set(TARROWIN_APPSTREAM_ID org.tarrowin_test.tarrowin_test)

set(TARROWIN_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarrowin-test)
set(TARROWIN_PACKAGE_BUILD ${CMAKE_BINARY_DIR}/package)

# copyright in the machine-readable format, its notice and licence text taken from LICENSE:
# the text from the grant on, each line indented by one blank and an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE TARROWIN_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" TARROWIN_NOTICE "${TARROWIN_LICENSE}")
set(TARROWIN_NOTICE ${CMAKE_MATCH_1})
string(FIND "${TARROWIN_LICENSE}" "Permission is hereby granted" TARROWIN_GRANT)
string(SUBSTRING "${TARROWIN_LICENSE}" ${TARROWIN_GRANT} -1 TARROWIN_LICENSE)
string(STRIP "${TARROWIN_LICENSE}" TARROWIN_LICENSE)
string(REPLACE "\n\n" "\n.\n" TARROWIN_LICENSE "${TARROWIN_LICENSE}")
string(REPLACE "\n" "\n " TARROWIN_LICENSE "${TARROWIN_LICENSE}")
file(WRITE ${TARROWIN_PACKAGE_BUILD}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tarrowin-test
Upstream-Contact: ${TARROWIN_MAINTAINER}
Source: ${TARROWIN_HOMEPAGE}

Files: *
Copyright: ${TARROWIN_NOTICE}
License: Expat
 ${TARROWIN_LICENSE}
")
install(FILES ${TARROWIN_PACKAGE_BUILD}/copyright DESTINATION ${TARROWIN_PACKAGE_DOCDIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${TARROWIN_PACKAGE_BUILD}/changelog @ONLY)
tarrowin_gzip(${TARROWIN_PACKAGE_BUILD}/changelog ${TARROWIN_PACKAGE_BUILD}/changelog.gz)
install(FILES ${TARROWIN_PACKAGE_BUILD}/changelog.gz DESTINATION ${TARROWIN_PACKAGE_DOCDIR})

configure_file(${PROJECT_SOURCE_DIR}/res/tarrowin-test.metainfo.xml.in
               ${TARROWIN_PACKAGE_BUILD}/${TARROWIN_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${TARROWIN_PACKAGE_BUILD}/${TARROWIN_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarrowin-test)
set(CPACK_PACKAGE_VENDOR "The Tarrowin Test authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "field test tool for a Tarrowin modem on a serial port")
# CPack puts the summary before it and indents each line; lines stay within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Checks the serial link to a Tarrowin modem wired to a data logger, and queries
the modem's status: signal strength, error number, range, a reported
communication failure and the modem's baud rate.

The package holds the test dialog (tarrowin-test), the same two tests without
a window for scripts (tarrowin-check, with text, JSON and Prometheus metrics
output), a systemd timer that runs them for the node exporter's textfile
collector, and a modem simulator on a pseudo-terminal (tarrowin-modem-sim).")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARROWIN_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARROWIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Makes the lock folder at install rather than at the next boot.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/tools/lock-folder/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

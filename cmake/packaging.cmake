# The Debian packages (`make package`), two from one build: tarrowin-check, the headless
# programs with their units, and tarrowin-test, the dialog. Each has what Debian asks of a
# package: a machine-readable copyright, its own changelog, the dependencies that
# dpkg-shlibdeps finds for its programs. A build without the dialog makes tarrowin-check alone.
set(TARROWIN_MAINTAINER "The Tarrowin Test authors <maintainers@tarrowin-test.org>"
    CACHE STRING "Maintainer of the .deb files and their changelogs: Name <address>")
set(TARROWIN_HOMEPAGE "https://tarrowin-test.org/"
    CACHE STRING "Home page named by the packages and the AppStream data")
set(TARROWIN_SCREENSHOT_URL "${TARROWIN_HOMEPAGE}screenshot.png"
    CACHE STRING "Where software centres fetch the screenshot (docs/screenshot.png)")
# Never changes once published: software centres know the program by it.
set(TARROWIN_APPSTREAM_ID org.tarrowin_test.tarrowin_test)
# Up to this version one package, tarrowin-test, held the headless programs too.
set(TARROWIN_SPLIT_VERSION 1.1.0~)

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

# tarrowin_package_docs(PACKAGE COMPONENT): the copyright and the changelog
# (cmake/debian/PACKAGE.changelog.in) in the package's own doc folder.
function(tarrowin_package_docs package component)
  set(dir ${TARROWIN_PACKAGE_BUILD}/${package})
  file(WRITE ${dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tarrowin-test
Upstream-Contact: ${TARROWIN_MAINTAINER}
Source: ${TARROWIN_HOMEPAGE}

Files: *
Copyright: ${TARROWIN_NOTICE}
License: Expat
 ${TARROWIN_LICENSE}
")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/${package}.changelog.in ${dir}/changelog @ONLY)
  tarrowin_gzip(${dir}/changelog ${dir}/changelog.gz)
  install(FILES ${dir}/copyright ${dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()

tarrowin_package_docs(tarrowin-check check)
set(CPACK_COMPONENTS_ALL check)
if(TARGET tarrowin-test)
  tarrowin_package_docs(tarrowin-test dialog)
  configure_file(${PROJECT_SOURCE_DIR}/res/tarrowin-test.metainfo.xml.in
                 ${TARROWIN_PACKAGE_BUILD}/${TARROWIN_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${TARROWIN_PACKAGE_BUILD}/${TARROWIN_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT dialog)
  list(APPEND CPACK_COMPONENTS_ALL dialog)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME tarrowin-test)
set(CPACK_PACKAGE_VENDOR "The Tarrowin Test authors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARROWIN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARROWIN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# A cross build's packages are its target's (TARROWIN_DEBIAN_ARCH, from the toolchain file):
# dpkg-shlibdeps reads that architecture's libraries, which multiarch installs beside ours.
if(TARROWIN_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARROWIN_DEBIAN_ARCH})
  file(WRITE ${TARROWIN_PACKAGE_BUILD}/cpack-target.cmake
       "set(ENV{DEB_HOST_ARCH} ${TARROWIN_DEBIAN_ARCH})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${TARROWIN_PACKAGE_BUILD}/cpack-target.cmake)
endif()

# Each description's first line is its summary; CPack indents the others, which stay within
# 80 columns.
set(CPACK_DEBIAN_CHECK_PACKAGE_NAME tarrowin-check)
set(CPACK_COMPONENT_CHECK_DESCRIPTION
    "link check and status query of a Tarrowin modem, without a window
Checks the serial link to a Tarrowin modem wired to a data logger, and queries
the modem's status: signal strength, error number, range, a reported
communication failure and the modem's baud rate.

The package holds tarrowin-check, the two tests for scripts and fleets, with
text, JSON and Prometheus metrics output; a systemd timer that runs it for the
node exporter's textfile collector; tarrowin-exporter, which runs the tests
when Prometheus scrapes it, with its systemd unit; the port locks' folder; and
a modem simulator on a pseudo-terminal (tarrowin-modem-sim). It needs no
desktop.")
# The files it takes over from the single package of earlier versions.
set(CPACK_DEBIAN_CHECK_PACKAGE_BREAKS "tarrowin-test (<< ${TARROWIN_SPLIT_VERSION})")
set(CPACK_DEBIAN_CHECK_PACKAGE_REPLACES "tarrowin-test (<< ${TARROWIN_SPLIT_VERSION})")
# Makes the lock folder at install rather than at the next boot; the running systemd takes
# the units as installed, upgraded or removed at once.
set(CPACK_DEBIAN_CHECK_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/programs/lock-folder/postinst
    ${PROJECT_SOURCE_DIR}/programs/fleet/postrm)

set(CPACK_DEBIAN_DIALOG_PACKAGE_NAME tarrowin-test)
set(CPACK_COMPONENT_DIALOG_DESCRIPTION
    "field test tool for a Tarrowin modem on a serial port
Checks the serial link to a Tarrowin modem wired to a data logger, and queries
the modem's status: signal strength, error number, range, a reported
communication failure and the modem's baud rate.

The package holds the test dialog (tarrowin-test). The same two tests without a
window, for scripts and fleets, are in tarrowin-check, whose port locks the
dialog shares.")
# The dialog takes its ports' locks in the folder that tarrowin-check's entry makes.
set(CPACK_DEBIAN_DIALOG_PACKAGE_DEPENDS "tarrowin-check (= ${PROJECT_VERSION})")
include(CPack)

# What the Windows build needs besides the toolchain file: the libraries that the Linux build
# takes from the system's packages, here as header-only or source packages built with MinGW.

# The dialog builds its native front end (app/win32/) in place of the toolkit's.

# nlohmann-json is header only. Its folder alone is offered to the cross compiler: the whole
# /usr/include would put the C library of Linux before MinGW's. find_package finds it through
# the redirection folder, before any search.
set(TARROWIN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${TARROWIN_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${TARROWIN_HOST_HEADERS}/nlohmann SYMBOLIC)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config.cmake "
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${TARROWIN_HOST_HEADERS})
endif()
")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config-version.cmake "
set(PACKAGE_VERSION 3)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
")

# tarrowin_install_man_page(PAGE COMPONENT): installs the man page PAGE (a file of this folder,
# named after its section, like tool.1) compressed, as Debian wants it, into the package of
# COMPONENT. gzip -n leaves out the name and time stamp, so the same page always gives the
# same bytes.
find_program(TARROWIN_GZIP gzip REQUIRED)

function(tarrowin_gzip source compressed)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${TARROWIN_GZIP} -9 -n -c ${source} > ${compressed}
    DEPENDS ${source})
  file(RELATIVE_PATH name ${CMAKE_BINARY_DIR} ${compressed})
  string(MAKE_C_IDENTIFIER ${name} name)
  add_custom_target(gzip-${name} ALL DEPENDS ${compressed})
endfunction()

function(tarrowin_install_man_page page component)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  tarrowin_gzip(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endfunction()

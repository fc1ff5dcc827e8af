# Debian's interpreter: the tests import Debian's Python modules, which another python3 first
# on PATH would not have.
set(TARROWIN_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python that runs the test scripts")

# The helpers the Python tests share live in tests/support; every test finds them on this path.
set(TARROWIN_PYTHON_SUPPORT ${PROJECT_SOURCE_DIR}/tests/support)

# One CTest test a group of a Python unittest script: <prefix>.<group> runs `script -v group`.
#   tarrowin_add_python_groups(<prefix> <script> GROUPS ... LABELS ... [TIMEOUT s]
#                              [ENVIRONMENT VAR=value ...])
function(tarrowin_add_python_groups prefix script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "GROUPS;LABELS;ENVIRONMENT")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 180)
  endif()
  list(PREPEND arg_ENVIRONMENT PYTHONPATH=${TARROWIN_PYTHON_SUPPORT})
  foreach(group ${arg_GROUPS})
    add_test(NAME ${prefix}.${group} COMMAND ${TARROWIN_PYTHON} ${script} -v ${group})
    set_tests_properties(${prefix}.${group} PROPERTIES
      LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT} ENVIRONMENT "${arg_ENVIRONMENT}")
  endforeach()
endfunction()

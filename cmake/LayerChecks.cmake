# The layer checks of an engine part as ctests: "includes" holds its sources to its LAYERS file
# (tests/engine/check_layers.cmake), "symbols" its built OBJECTS (tests/engine/check_symbols.cmake).
# LAYERS holds the part to another LAYERS file than its own.
function(tovan_layer_check name check part)
  cmake_parse_arguments(arg "" "LAYERS" "OBJECTS" ${ARGN})
  set(args -DPART=${part})
  if(arg_LAYERS)
    list(APPEND args -DLAYERS=${arg_LAYERS})
  endif()
  if(check STREQUAL "includes")
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} ${args} -P ${PROJECT_SOURCE_DIR}/tests/engine/check_layers.cmake)
  else()
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} ${args} -DNM=${CMAKE_NM} "-DOBJECTS=${arg_OBJECTS}"
                                  -P ${PROJECT_SOURCE_DIR}/tests/engine/check_symbols.cmake)
    # The objects differ from build to build, sanitized or not.
    set_tests_properties(${name} PROPERTIES LABELS sanitize)
  endif()
endfunction()

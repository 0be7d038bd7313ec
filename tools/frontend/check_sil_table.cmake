# Runs make_sil_table and checks that the table holds 100 frames of 440 floats, and that bad
# options are refused.
execute_process(COMMAND ${TOOL} -c ${CONF} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_sil_table failed: ${result}")
endif()
file(SIZE ${OUT} size)
math(EXPR expected "100 * 440 * 4")
if(NOT size EQUAL expected)
  message(FATAL_ERROR "silence table of ${size} bytes, expected ${expected}")
endif()

# Bad option values are refused with status 2, one line naming the option and no table; --help
# goes to standard output with status 0.
function(expect_refusal named)
  file(REMOVE ${OUT}.refused)
  execute_process(COMMAND ${TOOL} ${ARGN} ${OUT}.refused RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 2 OR NOT err MATCHES "^make_sil_table: ${named}[^\n]*\n$" OR EXISTS ${OUT}.refused)
    message(FATAL_ERROR "make_sil_table ${ARGN}: status ${result}, messages '${err}', not one line '${named}'")
  endif()
endfunction()
expect_refusal("-n 50 is not a whole number" -n 50)
expect_refusal("-n 1e3x is not a whole number" -n 1e3x)
expect_refusal("-a loud is not a noise level" -a loud)
expect_refusal("unknown option -q" -q)
execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "^usage: make_sil_table" OR NOT err STREQUAL "")
  message(FATAL_ERROR "make_sil_table --help: status ${result}, output '${out}', messages '${err}'")
endif()

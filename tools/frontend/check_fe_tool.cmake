# Runs fe_tool on the speech fixture and checks its exit status, that its output matches
# a pattern and, when FEATURES is given, that the feature file holds FRAMES frames of DIM
# floats.
#   -DTOOL=fe_tool -DARGS=arg|arg|... -DSTATUS=n -DMATCH=regex [-DFEATURES=file -DFRAMES=n -DDIM=n]
string(REPLACE "|" ";" args "${ARGS}")
if(FEATURES)
  file(REMOVE ${FEATURES})
  list(APPEND args -o ${FEATURES})
endif()
execute_process(COMMAND ${TOOL} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT "${status}" STREQUAL "${STATUS}")
  message(FATAL_ERROR "fe_tool ended with ${status}, expected ${STATUS}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${MATCH}")
  message(FATAL_ERROR "fe_tool output does not match ${MATCH}\n${out}${err}")
endif()
if(FEATURES)
  file(SIZE ${FEATURES} size)
  math(EXPR expected "${FRAMES} * ${DIM} * 4")
  if(NOT size EQUAL expected)
    message(FATAL_ERROR "feature file of ${size} bytes, expected ${expected}")
  endif()
endif()

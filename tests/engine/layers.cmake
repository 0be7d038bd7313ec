# Reads an engine part's LAYERS file for the layer checks (check_layers.cmake over the sources,
# check_symbols.cmake over the built objects). PART is the part's folder; LAYERS, when given,
# a LAYERS file to hold the part to in place of its own.
#
# LAYERS: one rank a line, bottom up; folders on one line are peers and see nothing of each
# other. "public include/X.h FOLDER" gives a public header the rank of the folder that holds
# its code; "allow FILE FOLDER" lets one file see a folder above it; "#" starts a comment.
get_filename_component(PART ${PART} ABSOLUTE)
if(NOT DEFINED LAYERS)
  set(LAYERS ${PART}/LAYERS)
endif()
file(STRINGS ${LAYERS} lines)
set(rank 0)
set(layer_allowed "")
set(layer_public "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  separate_arguments(words UNIX_COMMAND "${line}")
  list(GET words 0 first)
  if(first STREQUAL "allow" OR first STREQUAL "public")
    list(GET words 1 file)
    list(GET words 2 folder)
    if(first STREQUAL "allow")
      list(APPEND layer_allowed "${file}>${folder}")
    else()
      list(APPEND layer_public ${file})
      set(public_${file} ${folder})
    endif()
    continue()
  endif()
  foreach(folder IN LISTS words)
    set(rank_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The folder whose rank FILE (a path in the part) has: the first folder of its path, or for a
# public header the folder LAYERS names; empty when LAYERS ranks neither.
function(layer_of file out)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(folder STREQUAL "include" AND DEFINED public_${file})
    set(folder ${public_${file}})
  endif()
  if(folder STREQUAL file OR NOT DEFINED rank_${folder})
    set(folder "")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# Whether a file of FOLDER may use TARGET: its own folder, or one on an earlier line.
function(layer_sees folder target out)
  set(${out} FALSE PARENT_SCOPE)
  if(target STREQUAL folder OR rank_${target} LESS rank_${folder})
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Source lists of the libraries kept in one folder per layer, each folder named once:
# folder_sources(LIST FOLDER FILE...) appends FOLDER/FILE... to the list LIST.
function(folder_sources list folder)
  list(TRANSFORM ARGN PREPEND ${folder}/ OUTPUT_VARIABLE files)
  set(${list} ${${list}} ${files} PARENT_SCOPE)
endfunction()

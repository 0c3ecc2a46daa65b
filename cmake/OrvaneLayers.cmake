# Layers of the library: which folder may include which.
#
# The table lives in docs/architecture.md, one row per folder in the order of the layers: the
# folders its headers include (its own among them), then the folders only its sources
# include. Only edges that some file uses are listed. Each folder's sources are compiled against
# an include tree of symbolic links that holds its row and everything the headers of those
# folders reach in turn, so an include of any other folder fails to compile. A header row may
# name only rows above it: headers never climb.

set(ORVANE_LAYER_TABLE "${PROJECT_SOURCE_DIR}/docs/architecture.md")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANE_LAYER_TABLE}")

set(ORVANE_FOLDERS)
file(STRINGS "${ORVANE_LAYER_TABLE}" _rows REGEX "^\\| [a-z]+ \\|")
foreach(_row IN LISTS _rows)
  string(REGEX MATCH "^\\| ([a-z]+) \\|([^|]*)\\|([^|]*)\\|" _m "${_row}")
  if(NOT _m)
    continue()
  endif()
  set(_folder "${CMAKE_MATCH_1}")
  if(_folder STREQUAL "folder")
    continue()
  endif()
  string(STRIP "${CMAKE_MATCH_2}" _hdr)
  string(STRIP "${CMAKE_MATCH_3}" _src)
  separate_arguments(_hdr UNIX_COMMAND "${_hdr}")
  separate_arguments(_src UNIX_COMMAND "${_src}")
  foreach(_g IN LISTS _hdr)
    if(NOT _g STREQUAL _folder AND NOT _g IN_LIST ORVANE_FOLDERS)
      message(FATAL_ERROR "${ORVANE_LAYER_TABLE}: the headers of ${_folder} may not include ${_g}, "
        "which is not a layer below it")
    endif()
  endforeach()
  if(NOT _folder IN_LIST _hdr)
    message(FATAL_ERROR "${ORVANE_LAYER_TABLE}: the row of ${_folder} must list ${_folder} among its headers")
  endif()
  list(APPEND ORVANE_FOLDERS ${_folder})
  set(ORVANE_HEADERS_MAY_INCLUDE_${_folder} ${_hdr})
  set(ORVANE_SOURCES_MAY_INCLUDE_${_folder} ${_hdr} ${_src})
endforeach()
if(NOT ORVANE_FOLDERS)
  message(FATAL_ERROR "No layer rows found in ${ORVANE_LAYER_TABLE}")
endif()

# The folders a translation unit reaches when it includes the headers of `folders`: each of them,
# and whatever their headers may include, followed until nothing new is reached.
function(orvane_layer_closure out)
  set(result)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending f)
    if(f IN_LIST result OR NOT EXISTS "${PROJECT_SOURCE_DIR}/${f}")
      continue()
    endif()
    list(APPEND result ${f})
    list(APPEND pending ${ORVANE_HEADERS_MAY_INCLUDE_${f}})
  endwhile()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Creates (once) an include tree under the build folder holding links to `folders` only and
# returns its path.
function(orvane_include_tree out)
  orvane_layer_closure(folders ${ARGN})
  string(JOIN "-" name ${folders})
  set(dir "${PROJECT_BINARY_DIR}/include-trees/${name}")
  file(MAKE_DIRECTORY "${dir}")
  foreach(f IN LISTS folders)
    if(NOT EXISTS "${dir}/${f}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${f}" "${dir}/${f}" SYMBOLIC)
    endif()
  endforeach()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

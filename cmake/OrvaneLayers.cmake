# Layers of the library: which folder may include which.
#
# The table lives in docs/architecture.md (one row per folder: the folders its headers may
# include, then the folders its sources may also include). Each folder's sources are compiled
# against an include tree of symbolic links that holds only the folders they may use, so an
# include of any other folder fails to compile.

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
  list(APPEND ORVANE_FOLDERS ${_folder})
  set(ORVANE_HEADERS_MAY_INCLUDE_${_folder} ${_hdr})
  set(ORVANE_SOURCES_MAY_INCLUDE_${_folder} ${_hdr} ${_src})
endforeach()
if(NOT ORVANE_FOLDERS)
  message(FATAL_ERROR "No layer rows found in ${ORVANE_LAYER_TABLE}")
endif()

# The folders a translation unit reaches when it includes the headers of `folders`: the headers
# of each may include their own allowance, so the tree holds the union of those.
function(orvane_layer_closure out)
  set(result)
  foreach(f IN LISTS ARGN)
    foreach(g IN ITEMS ${f} ${ORVANE_HEADERS_MAY_INCLUDE_${f}})
      if(EXISTS "${PROJECT_SOURCE_DIR}/${g}")
        list(APPEND result ${g})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES result)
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

# The test install_host.<deliverable> (cmake -P): a deliverable, installed from the build tree into
# a folder of its own, serves a program built outside the tree (tests/host).
#   1. `cmake --install` of the deliverable's component into WORK_DIR/prefix;
#   2. every header it installed finds the headers it includes among them;
#   3. a translation unit compiled without LW_VCL gets the deliverable's value from the headers;
#   4. tests/host, configured with find_package only, built, run: its picture shows the marker
#      and the line (picture_check);
#   5. with PKG_CONFIG set: the same program compiled with `pkg-config --cflags --libs`, run and
#      its picture checked.
# Variables: BUILD_DIR, LIBRARY (the built shared library), DELIVERABLE, VCL, HOST_DIR, WORK_DIR,
# LIBDIR, INCLUDEDIR (as installed, relative to the prefix), GENERATOR, CXX, LAUNCHER (may be
# empty), FLAGS (compile and link flags of the build's sanitizers, may be empty), PKG_CONFIG.
cmake_minimum_required(VERSION 3.25)

# Runs the command after `what`; stops the test with its output when it fails.
function(orvane_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${what} failed (${status}):\n${command}\n${out}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY} is not built: build ${DELIVERABLE} before this test")
endif()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
set(prefix "${WORK_DIR}/prefix")
set(include "${prefix}/${INCLUDEDIR}/${DELIVERABLE}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
unset(ENV{DESTDIR})

# 1
orvane_run("install of ${DELIVERABLE}"
  "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --component "${DELIVERABLE}")

# 2
file(GLOB_RECURSE headers RELATIVE "${include}" "${include}/*.h")
if(NOT headers)
  message(FATAL_ERROR "no headers installed in ${include}")
endif()
set(missing)
foreach(h IN LISTS headers)
  file(STRINGS "${include}/${h}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    if(NOT EXISTS "${include}/${CMAKE_MATCH_1}")
      list(APPEND missing "${h} includes ${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "headers the installed headers include are not installed:\n  ${missing}")
endif()
list(LENGTH headers count)
message(STATUS "${count} headers installed, each finds what it includes")

# 3
set(tu "${WORK_DIR}/lw_vcl.cpp")
file(WRITE "${tu}" "#include \"platform/lwExport.h\"\nstatic_assert(LW_VCL == ${VCL});\n")
set(syntax "${CXX}" -std=c++20 -fsyntax-only -I "${include}")
orvane_run("the headers without LW_VCL give LW_VCL=${VCL}" ${syntax} "${tu}")

# 4
set(host "${WORK_DIR}/host")
set(configure "${CMAKE_COMMAND}" -S "${HOST_DIR}" -B "${host}" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${prefix}" "-DORVANE_PACKAGE=${DELIVERABLE}" "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
if(LAUNCHER)
  list(APPEND configure "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}")
endif()
orvane_run("configure of the host program" ${configure})
file(STRINGS "${host}/CMakeCache.txt" found REGEX "^${DELIVERABLE}_DIR:")
string(FIND "${found}" "${prefix}/" at)
if(NOT at GREATER -1)
  message(FATAL_ERROR "find_package(${DELIVERABLE}) found another installation: ${found}")
endif()
orvane_run("build of the host program" "${CMAKE_COMMAND}" --build "${host}")
orvane_run("the host program" "${host}/orvane-host" "${WORK_DIR}/map.png")
orvane_run("check of its picture" "${host}/picture_check" "${WORK_DIR}/map.png")

# 5
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs "${DELIVERABLE}" RESULT_VARIABLE status
    OUTPUT_VARIABLE pc ERROR_VARIABLE pc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT pc MATCHES "-DLW_VCL=${VCL}")
    message(FATAL_ERROR "pkg-config --cflags --libs ${DELIVERABLE}: ${pc}")
  endif()
  separate_arguments(pc UNIX_COMMAND "${pc}")
  orvane_run("the host program compiled with pkg-config" ${LAUNCHER} "${CXX}" -std=c++20 ${flags}
    "${HOST_DIR}/main.cpp" -o "${WORK_DIR}/orvane-host-pc" ${pc} "-Wl,-rpath,${prefix}/${LIBDIR}")
  orvane_run("the pkg-config host program" "${WORK_DIR}/orvane-host-pc" "${WORK_DIR}/map-pc.png")
  orvane_run("check of its picture" "${host}/picture_check" "${WORK_DIR}/map-pc.png")
endif()

# The installed libraries are large (their debugging information): a test that passed leaves only
# the host's build and pictures.
file(REMOVE_RECURSE "${prefix}")

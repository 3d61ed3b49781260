# Steps of the consumer tests, selected by STEP:
#   install     installs the build in BUILD_DIR into a fresh prefix PREFIX
#               (with TOOLS, checks zorpkg, its manual page and completions);
#   consume     configures, builds and runs the project in CONSUMER_DIR (with
#               PREFIX on its CMAKE_PREFIX_PATH, and EXTRA_ARGS) in WORK_DIR;
#   readme      the same for the CMake snippet of README, copied as it stands;
#   pkg-config  builds README's first C++ example with README's Makefile,
#               which finds the library through pkg-config, and runs it.
include("${CMAKE_CURRENT_LIST_DIR}/../run_step.cmake")
require_variables(STEP BUILD_DIR PREFIX GENERATOR C_COMPILER CXX_COMPILER)

function(consume consumer_dir)
  file(REMOVE_RECURSE "${WORK_DIR}")
  run("configure consumer" "${CMAKE_COMMAND}" -S "${consumer_dir}" -B "${WORK_DIR}" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    ${EXTRA_ARGS})
  # Only what the consumer links: from a source tree, the library alone.
  run("build consumer" "${CMAKE_COMMAND}" --build "${WORK_DIR}" --target consumer)
  run("run consumer" "${WORK_DIR}/consumer")
  if(NOT last_output STREQUAL "consumer: ok\n")
    message(FATAL_ERROR "unexpected consumer output:\n${last_output}")
  endif()
endfunction()

# The first block of `language` after the heading `heading` of the README
# (CMake's regular expressions have no lazy match), into `out`.
function(readme_block heading language out)
  string(FIND "${readme}" "${heading}\n" at)
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "```${language}\n" at)
  if(at EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(LENGTH "```${language}\n" fence)
  math(EXPR at "${at} + ${fence}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")
  set(expected include/zor/package/package.hpp share/zor-package/schema/application.capnp)
  if(TOOLS)
    list(APPEND expected bin/zorpkg share/man/man1/zorpkg.1 share/bash-completion/completions/zorpkg
         share/zsh/site-functions/_zorpkg)
  endif()
  foreach(installed ${expected})
    if(NOT EXISTS "${PREFIX}/${installed}")
      message(FATAL_ERROR "${installed} was not installed")
    endif()
  endforeach()
elseif(STEP STREQUAL "consume")
  consume("${CONSUMER_DIR}")
elseif(STEP STREQUAL "readme")
  file(READ "${README}" readme)
  string(REGEX MATCH "## Using the library from another project.*```cmake\n([^`]*)```" snippet "${readme}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "README has no CMake snippet under \"Using the library from another project\"")
  endif()
  set(project_dir "${WORK_DIR}-source")
  file(REMOVE_RECURSE "${project_dir}")
  file(WRITE "${project_dir}/CMakeLists.txt" "${CMAKE_MATCH_1}")
  file(COPY "${MAIN}" DESTINATION "${project_dir}")
  consume("${project_dir}")
elseif(STEP STREQUAL "pkg-config")
  file(READ "${README}" readme)
  readme_block("## The library in a few lines" cpp example)
  readme_block("### With pkg-config" make makefile)
  if(NOT example OR NOT makefile)
    message(FATAL_ERROR "README lacks the C++ example or the Makefile under \"With pkg-config\"")
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(WRITE "${WORK_DIR}/main.cpp" "${example}")
  file(WRITE "${WORK_DIR}/Makefile" "${makefile}")
  run("build with make" "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${PREFIX}/lib/pkgconfig" "CXX=${CXX_COMPILER}"
      "CXXFLAGS=${FLAGS}" "LDFLAGS=${FLAGS}" make -C "${WORK_DIR}")
  run("run consumer" "${WORK_DIR}/consumer")
  if(NOT last_output STREQUAL "1 tiles, tile 0 image of 8 bytes\n")
    message(FATAL_ERROR "unexpected consumer output:\n${last_output}")
  endif()
else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()

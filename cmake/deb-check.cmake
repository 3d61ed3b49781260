# Builds the Debian package of BUILD_DIR into WORK_DIR, checks its
# dependencies, unpacks it into a root of its own and runs from there
# zorpkg and PYTHON with the module of PYTHON_DIR (below /usr).
include("${CMAKE_CURRENT_LIST_DIR}/run_step.cmake")
require_variables(BUILD_DIR WORK_DIR PYTHON PYTHON_DIR VERSION)

file(REMOVE_RECURSE "${WORK_DIR}")
# Uncompressed: it is unpacked right away, and compressing the build's
# debug information took most of the check's time.
run("cpack" "${CMAKE_CPACK_COMMAND}" --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
    -D CPACK_DEBIAN_COMPRESSION_TYPE=none)
file(GLOB packages "${WORK_DIR}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${WORK_DIR}, found: ${packages}")
endif()

run("dpkg-deb --info" dpkg-deb --info "${packages}")
foreach(dependency "libcapnp-" "libfmt" "python3 \\(>= [0-9]+\\.[0-9]+\\)" "python3-numpy")
  if(NOT last_output MATCHES "Depends:[^\n]*${dependency}")
    message(FATAL_ERROR "the package does not depend on ${dependency}:\n${last_output}")
  endif()
endforeach()

set(root "${WORK_DIR}/root")
run("dpkg-deb -x" dpkg-deb -x "${packages}" "${root}")
foreach(installed usr/include/zor/package/package.hpp usr/lib/pkgconfig/zor-package.pc
                  usr/lib/cmake/ZorPackage/ZorPackageConfig.cmake usr/share/man/man1/zorpkg.1
                  usr/share/bash-completion/completions/zorpkg)
  if(NOT EXISTS "${root}/${installed}")
    message(FATAL_ERROR "the package holds no ${installed}")
  endif()
endforeach()

run("zorpkg from the package" "${root}/usr/bin/zorpkg" --version)
# The first line names the tool's version; the library's and the schemas' follow.
if(NOT last_output MATCHES "^zorpkg ${VERSION}\n")
  message(FATAL_ERROR "zorpkg --version printed: ${last_output}")
endif()
run("import from the package" "${CMAKE_COMMAND}" -E env "PYTHONPATH=${root}/usr/${PYTHON_DIR}"
    "${PYTHON}" -c "import zor_package as zp\nprint(zp.__version__, zp.__file__)")  # no ; in a CMake list
if(NOT last_output MATCHES "^${VERSION} ${root}/")
  message(FATAL_ERROR "the module imported was not the package's: ${last_output}")
endif()
message(STATUS "package ${packages} runs unpacked")

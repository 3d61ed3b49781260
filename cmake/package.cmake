# `make package` (the target package): a Debian package of everything
# `cmake --install` installs, under /usr: the library with its headers,
# CMake and pkg-config files, zorpkg (with its man page and completion, when
# the build installs them) and the Python module for Debian's python3.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zor-package)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Application packages and cycle profiles of the Zor toolchain")
set(CPACK_PACKAGE_CONTACT "zor-package developers <zor-package@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The shared libraries zorpkg and the Python module link (the message
# layer's, fmt's, the C++ runtime) become dependencies on the Debian packages
# that hold them; the module needs Debian's python3 of the version it was
# built for and numpy, and a C++ project that links the static library
# needs the development packages of what it links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ZOR_BUILD_PYTHON)
  string(REPLACE "." ";" ZOR_PYTHON_VERSION_PARTS "${ZOR_PYTHON_VERSION}")
  list(GET ZOR_PYTHON_VERSION_PARTS 0 ZOR_PYTHON_MAJOR)
  list(GET ZOR_PYTHON_VERSION_PARTS 1 ZOR_PYTHON_MINOR)
  math(EXPR ZOR_PYTHON_NEXT_MINOR "${ZOR_PYTHON_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${ZOR_PYTHON_VERSION}), python3 (<< ${ZOR_PYTHON_MAJOR}.${ZOR_PYTHON_NEXT_MINOR}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcapnp-dev, libfmt-dev, libsimdjson-dev, pkg-config")
include(CPack)

if(ZOR_BUILD_TESTS AND NOT ZOR_SANITIZE AND TARGET zorpkg AND ZOR_BUILD_PYTHON)
  # Builds the package apart from `make package`, unpacks it into a fresh
  # root and runs zorpkg and the Python module from there.
  add_test(NAME package.deb
           COMMAND "${CMAKE_COMMAND}" "-DBUILD_DIR=${PROJECT_BINARY_DIR}" "-DWORK_DIR=${PROJECT_BINARY_DIR}/deb-check"
                   "-DPYTHON=${ZOR_PYTHON}" "-DPYTHON_DIR=${ZOR_PYTHON_INSTALL_DIR}" "-DVERSION=${PROJECT_VERSION}"
                   -P "${CMAKE_CURRENT_LIST_DIR}/deb-check.cmake")
  set_tests_properties(package.deb PROPERTIES LABELS once TIMEOUT 300)
endif()

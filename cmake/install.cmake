# Installs the library as a CMake package: headers, the static libraries,
# the message schemas and a config file, so that other projects can write
#   find_package(ZorPackage CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE zor::package)  # or zor::json for the JSON form too
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZOR_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/ZorPackage")

# The public headers use C++23 library types, so consumers need C++23 too.
target_compile_features(zor_package PUBLIC cxx_std_23)
set_target_properties(zor_package PROPERTIES EXPORT_NAME package)

install(TARGETS zor_package zor_package_json
  EXPORT ZorPackageTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/zor" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES
  "${PROJECT_SOURCE_DIR}/schema/application.capnp"
  "${PROJECT_SOURCE_DIR}/schema/profile.capnp"
  "${PROJECT_SOURCE_DIR}/schema/profile_common.capnp"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/zor-package/schema")

install(EXPORT ZorPackageTargets NAMESPACE zor:: DESTINATION "${ZOR_INSTALL_CMAKEDIR}")
# Where this build found the message layer's libraries: the first place the
# package configuration looks for them.
get_target_property(ZOR_MESSAGE_LAYER_LIBRARY CapnProto::capnp IMPORTED_LOCATION)
get_filename_component(ZOR_MESSAGE_LAYER_LIBDIR "${ZOR_MESSAGE_LAYER_LIBRARY}" DIRECTORY)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/ZorPackageConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/ZorPackageConfig.cmake"
  INSTALL_DESTINATION "${ZOR_INSTALL_CMAKEDIR}")
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ZorPackageConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/ZorPackageConfig.cmake"
  "${PROJECT_BINARY_DIR}/ZorPackageConfigVersion.cmake"
  DESTINATION "${ZOR_INSTALL_CMAKEDIR}")

# The same library for pkg-config (Meson, plain Make): zor-package.pc.
file(RELATIVE_PATH ZOR_PC_PREFIX_FROM_PCDIR "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${CMAKE_CURRENT_LIST_DIR}/zor-package.pc.in" "${PROJECT_BINARY_DIR}/zor-package.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/zor-package.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

if(ZOR_BUILD_TESTS)
  # Installs into a fresh prefix, then builds and runs small consumer
  # projects of every shape against it (and one against the source tree),
  # with the same compiler and sanitizer flags as this build.
  if(ZOR_SANITIZE)
    set(ZOR_CONSUMER_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all")
  else()
    set(ZOR_CONSUMER_FLAGS "")
  endif()
  set(ZOR_CONSUMERS "${CMAKE_CURRENT_LIST_DIR}/install-check")
  set(ZOR_CONSUMER_WORK "${PROJECT_BINARY_DIR}/install-check")
  set(ZOR_CONSUMER_ARGS
    "-DBUILD_DIR=${PROJECT_BINARY_DIR}" "-DPREFIX=${ZOR_CONSUMER_WORK}/prefix" "-DGENERATOR=${CMAKE_GENERATOR}"
    "-DC_COMPILER=${CMAKE_C_COMPILER}" "-DCXX_COMPILER=${CMAKE_CXX_COMPILER}" "-DFLAGS=${ZOR_CONSUMER_FLAGS}" "-DTOOLS=${ZOR_BUILD_TOOLS}")
  set(ZOR_CONSUMER_SCRIPT "${ZOR_CONSUMERS}/run.cmake")

  add_test(NAME consumer.install COMMAND "${CMAKE_COMMAND}" ${ZOR_CONSUMER_ARGS} -DSTEP=install
           -P "${ZOR_CONSUMER_SCRIPT}")
  set_tests_properties(consumer.install PROPERTIES FIXTURES_SETUP zor_installed)

  function(zor_consumer_test name consumer_dir)
    add_test(NAME consumer.${name}
             COMMAND "${CMAKE_COMMAND}" ${ZOR_CONSUMER_ARGS} -DSTEP=consume "-DCONSUMER_DIR=${consumer_dir}"
                     "-DWORK_DIR=${ZOR_CONSUMER_WORK}/${name}" "-DEXTRA_ARGS=${ARGN}" -P "${ZOR_CONSUMER_SCRIPT}")
    set_tests_properties(consumer.${name} PROPERTIES FIXTURES_REQUIRED zor_installed)
  endfunction()
  zor_consumer_test(cxx_only "${ZOR_CONSUMERS}/cxx-only")
  zor_consumer_test(capnp_before "${ZOR_CONSUMERS}/with-capnp" -DCAPNP_FIRST=ON)
  zor_consumer_test(capnp_after "${ZOR_CONSUMERS}/with-capnp" -DCAPNP_FIRST=OFF)
  zor_consumer_test(mapped_file "${ZOR_CONSUMERS}/mapped-file")
  zor_consumer_test(json "${ZOR_CONSUMERS}/json")
  add_test(NAME consumer.readme
           COMMAND "${CMAKE_COMMAND}" ${ZOR_CONSUMER_ARGS} -DSTEP=readme "-DREADME=${PROJECT_SOURCE_DIR}/README.md"
                   "-DMAIN=${ZOR_CONSUMERS}/main.cpp" "-DWORK_DIR=${ZOR_CONSUMER_WORK}/readme"
                   -P "${ZOR_CONSUMER_SCRIPT}")
  set_tests_properties(consumer.readme PROPERTIES FIXTURES_REQUIRED zor_installed)
  # The README's C++ example built by the README's Makefile through pkg-config.
  add_test(NAME consumer.pkg_config
           COMMAND "${CMAKE_COMMAND}" ${ZOR_CONSUMER_ARGS} -DSTEP=pkg-config "-DREADME=${PROJECT_SOURCE_DIR}/README.md"
                   "-DWORK_DIR=${ZOR_CONSUMER_WORK}/pkg-config" -P "${ZOR_CONSUMER_SCRIPT}")
  set_tests_properties(consumer.pkg_config PROPERTIES FIXTURES_REQUIRED zor_installed)

  # The subproject builds the library from source, which takes a while.
  add_test(NAME consumer.subdirectory
           COMMAND "${CMAKE_COMMAND}" ${ZOR_CONSUMER_ARGS} -DSTEP=consume
                   "-DCONSUMER_DIR=${ZOR_CONSUMERS}/subdirectory" "-DWORK_DIR=${ZOR_CONSUMER_WORK}/subdirectory"
                   "-DEXTRA_ARGS=-DZOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}" -P "${ZOR_CONSUMER_SCRIPT}")
  # The longest test: started first (COST), so that the others run beside it.
  set_tests_properties(consumer.subdirectory PROPERTIES TIMEOUT 1200 COST 1000)
  # They check how the library is installed and found, which the sanitizers
  # do not change; the library's code they run is tested on its own.
  set_tests_properties(consumer.install consumer.cxx_only consumer.capnp_before consumer.capnp_after
                       consumer.mapped_file consumer.json consumer.readme consumer.pkg_config consumer.subdirectory
                       PROPERTIES LABELS once)
endif()

# Installs the Python module alone into PREFIX, then imports it from there
# with nothing but PACKAGE_DIR on the module path and reads a package with it.
foreach(variable BUILD_DIR PREFIX PACKAGE_DIR PYTHON)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component python
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed (${status}):\n${output}")
endif()

set(script [=[
import sys, zor_package
expected = sys.argv[1]
assert zor_package.__file__.startswith(expected), (zor_package.__file__, expected)
app = zor_package.Application(tiles=[zor_package.TileImage(
    segments=[zor_package.Segment(address=0x4c000, memory_size=4, data=b"\x01\x02")])])
assert zor_package.read(app.to_bytes()) == app
print("imported from", zor_package.__file__)
]=])
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${PACKAGE_DIR}" ${ENVIRONMENT}
                        "${PYTHON}" -c "${script}" "${PACKAGE_DIR}"
                WORKING_DIRECTORY "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "import from the installed module failed (${status}):\n${output}")
endif()
message(STATUS "${output}")

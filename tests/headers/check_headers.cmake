# Compiles every public header on its own and fails when one does not compile
# alone or reaches a header of the message layer (capnp/, kj/) or of the JSON
# parsers (nlohmann/, simdjson): consumers build against the public headers
# with the standard library and fmt only.
foreach(variable CXX_COMPILER INCLUDE_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(GLOB headers "${INCLUDE_DIR}/zor/package/*.hpp")
if(NOT headers)
  message(FATAL_ERROR "no public headers under ${INCLUDE_DIR}")
endif()
set(failures "")
foreach(header IN LISTS headers)
  # -H lists every header the compiler opens, one per line on standard error.
  execute_process(
    COMMAND "${CXX_COMPILER}" -std=c++23 -fsyntax-only -H -I "${INCLUDE_DIR}" -x c++ "${header}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE included)
  if(NOT status EQUAL 0)
    string(APPEND failures "${header} does not compile on its own:\n${included}\n")
    continue()
  endif()
  string(REGEX MATCHALL "[^\n]*/(capnp|kj)/[^\n]*" message_layer "${included}")
  if(message_layer)
    list(JOIN message_layer "\n" listed)
    string(APPEND failures "${header} reaches the message layer:\n${listed}\n")
  endif()
  string(REGEX MATCHALL "[^\n]*/(nlohmann/|simdjson)[^\n]*" parsers "${included}")
  if(parsers)
    list(JOIN parsers "\n" listed)
    string(APPEND failures "${header} reaches a JSON parser:\n${listed}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

# Compiles the public header HEADER on its own and fails when it does not
# compile alone or reaches a header of the message layer (capnp/, kj/) or of
# the JSON parsers (nlohmann/, simdjson): consumers build against the public
# headers with the standard library and fmt only.
foreach(variable CXX_COMPILER INCLUDE_DIR HEADER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# -H lists every header the compiler opens, one per line on standard error.
execute_process(
  COMMAND "${CXX_COMPILER}" -std=c++23 -fsyntax-only -H -I "${INCLUDE_DIR}" -x c++ "${HEADER}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE included)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HEADER} does not compile on its own:\n${included}")
endif()
set(failures "")
string(REGEX MATCHALL "[^\n]*/(capnp|kj)/[^\n]*" message_layer "${included}")
if(message_layer)
  list(JOIN message_layer "\n" listed)
  string(APPEND failures "${HEADER} reaches the message layer:\n${listed}\n")
endif()
string(REGEX MATCHALL "[^\n]*/(nlohmann/|simdjson)[^\n]*" parsers "${included}")
if(parsers)
  list(JOIN parsers "\n" listed)
  string(APPEND failures "${HEADER} reaches a JSON parser:\n${listed}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

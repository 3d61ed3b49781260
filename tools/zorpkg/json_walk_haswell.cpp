// Compiled for processors with AVX2, BMI and PCLMUL (see CMakeLists.txt);
// run only where json_walk::haswell_runs().
#define ZORPKG_JSON_WALK walk_haswell
#include "json_walk.ipp"

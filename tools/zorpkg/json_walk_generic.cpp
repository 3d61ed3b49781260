// Compiled for any processor of the target.
#define ZORPKG_JSON_WALK walk_generic
#include "json_walk.ipp"

namespace zorpkg::json_walk {

bool haswell_runs() noexcept {
  const auto* implementation = simdjson::get_available_implementations()["haswell"];
  return implementation != nullptr && implementation->supported_by_runtime_system();
}

}  // namespace zorpkg::json_walk

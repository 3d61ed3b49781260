// The layout of a run's output buffer: the output bindings one after
// another, in `outputs` order, each binding_size bytes.
#pragma once

#include <zor/package/layout.hpp>
#include <zor/package/model.hpp>

#include "base/input_checks.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace zor {

// Where output `position` starts in the buffer: the sum of the sizes of the
// outputs listed before it (`position` may be outputs.size(): where an
// output after the last would start). Fails with "output binding size
// overflow" at the first output whose size no longer fits in 64 bits.
template <Storage S>
[[nodiscard]] Result<std::uint64_t> output_binding_base(const std::vector<BasicBinding<S>>& outputs,
                                                        std::size_t position) {
  std::uint64_t base = 0;
  for (std::size_t before = 0; before < position; ++before) {
    const auto size = binding_size(outputs[before]);
    const auto next_base = range_end(base, size);
    if (!next_base) {
      return invalid_at("output binding size overflow", fmt::format("/outputs/{}", before),
                        fmt::format("the bindings before it end at byte {}, it adds {} bytes", base, size));
    }
    base = *next_base;
  }
  return base;
}

}  // namespace zor

// Applications between Python and the library.
#pragma once

#include "arrays.hpp"
#include "errors.hpp"
#include "native.hpp"

#include <zor/package/model.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zor_python {

// The library's copy of a Python Application record (byte fields copied once).
[[nodiscard]] zor::Application application_from_python(py::handle application);

// A Python Application record of `application`, whose byte fields share its
// memory and keep it alive.
[[nodiscard]] py::object application_to_python(std::shared_ptr<const zor::Application> application);

// The operations that Application records and opened packages share; those
// that are templates run on a package view as well.
template <zor::Storage S>
void validate(const zor::BasicApplication<S>& application) {
  unwrap(without_gil([&] { return application.validate(); }));
}

template <zor::Storage S>
[[nodiscard]] py::array tile_image(const zor::BasicApplication<S>& application, std::uint32_t physical_tile) {
  return owning_array(unwrap(without_gil([&] { return application.tile_image(physical_tile); })));
}

template <zor::Storage S>
[[nodiscard]] py::object profile_report(const zor::BasicApplication<S>& application, py::handle run_output,
                                        std::uint64_t clock_hz);
template <zor::Storage S>
[[nodiscard]] std::string to_json(const zor::BasicApplication<S>& application);
template <zor::Storage S>
[[nodiscard]] py::list warnings(const zor::BasicApplication<S>& application);
// Every rule broken, up to `max_count` (None: no bound), as a RuleFailures
// list of PackageError objects with the total.
template <zor::Storage S>
[[nodiscard]] py::object rule_failures(const zor::BasicApplication<S>& application, py::handle max_count);
template <zor::Storage S>
[[nodiscard]] py::array extract(const zor::BasicApplication<S>& application, std::string_view binding,
                                py::handle run_output);

void bind_application(py::module_& module);

}  // namespace zor_python

// Profile reports for Python: a class over the library's report, so that a
// report of millions of samples becomes Python objects only when asked.
#pragma once

#include "native.hpp"

#include <zor/package/model.hpp>

namespace zor_python {

// A Python ProfileReport that takes over `report`.
[[nodiscard]] py::object wrap_report(zor::ProfileReport&& report);

void bind_profile(py::module_& module);

}  // namespace zor_python

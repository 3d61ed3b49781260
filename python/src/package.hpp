// Package files opened in place: zor_package.open and its Package class.
#pragma once

#include "native.hpp"

namespace zor_python {

void bind_package(py::module_& module);

}  // namespace zor_python

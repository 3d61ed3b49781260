// Shared includes of the module's sources.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <utility>

namespace zor_python {

namespace py = pybind11;

}  // namespace zor_python

namespace zor_python {

// Runs `work`, which touches no Python object, with the GIL released so
// that other Python threads run meanwhile; returns what it returns.
template <class Work>
auto without_gil(Work&& work) {
  py::gil_scoped_release release;
  return std::forward<Work>(work)();
}

}  // namespace zor_python

#include "inputs.hpp"

#include <pybind11/stl/filesystem.h>

#include <string>

namespace zor_python {

InputBytes::InputBytes(py::handle object, const char* what) : immutable_(PyBytes_Check(object.ptr()) != 0) {
  if (PyUnicode_Check(object.ptr()) != 0 || PyObject_GetBuffer(object.ptr(), &buffer_, PyBUF_C_CONTIGUOUS) != 0) {
    PyErr_Clear();
    throw py::type_error(std::string(what) + " must be a bytes-like object with contiguous memory, not " +
                         std::string(py::str(py::type::of(object).attr("__name__"))));
  }
}

InputBytes::~InputBytes() { PyBuffer_Release(&buffer_); }

std::span<const std::uint8_t> InputBytes::bytes() const noexcept {
  return {static_cast<const std::uint8_t*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
}

bool is_path(py::handle object) {
  return PyUnicode_Check(object.ptr()) != 0 || py::hasattr(py::type::of(object), "__fspath__");
}

std::filesystem::path to_path(py::handle object) { return py::cast<std::filesystem::path>(object); }

}  // namespace zor_python

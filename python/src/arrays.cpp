#include "arrays.hpp"

#include <algorithm>
#include <utility>

namespace zor_python {

void make_readonly(py::array& array) {
  // numpy's flag, set through the structure pybind11 exposes, as setflags()
  // would but without a call into Python per array.
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
}

py::array readonly_bytes(const std::uint8_t* data, std::size_t size, py::handle owner) {
  const auto length = static_cast<py::ssize_t>(size);
  py::array array;
  if (owner) {
    array = py::array(py::dtype::of<std::uint8_t>(), {length}, {py::ssize_t{1}}, data, owner);
  } else {
    py::array_t<std::uint8_t> copy(length);
    std::copy_n(data, size, copy.mutable_data());
    array = std::move(copy);
  }
  make_readonly(array);
  return array;
}

py::array owning_array(std::vector<std::uint8_t>&& bytes) {
  auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  const auto* data = owned->data();
  const auto length = static_cast<py::ssize_t>(owned->size());
  // The capsule is the only owner, so the array may be written.
  return py::array(py::dtype::of<std::uint8_t>(), {length}, {py::ssize_t{1}}, data, keep_alive(std::move(owned)));
}

}  // namespace zor_python

// numpy arrays over the library's bytes.
#pragma once

#include "native.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zor_python {

// A Python object that keeps `shared` alive while any array made over its
// memory lives.
template <class T>
py::capsule keep_alive(std::shared_ptr<T> shared) {
  auto* holder = new std::shared_ptr<const void>(std::move(shared));
  return py::capsule(holder, [](void* pointer) { delete static_cast<std::shared_ptr<const void>*>(pointer); });
}

// A read-only one-dimensional uint8 array over the `size` bytes at `data`,
// sharing their memory, which `owner` keeps alive. Without an owner the
// bytes are copied into the array.
py::array readonly_bytes(const std::uint8_t* data, std::size_t size, py::handle owner);

// A writable uint8 array that takes over `bytes` without copying them.
py::array owning_array(std::vector<std::uint8_t>&& bytes);

// Makes `array` read-only.
void make_readonly(py::array& array);

}  // namespace zor_python

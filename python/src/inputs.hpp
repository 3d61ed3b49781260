// What Python passes in: bytes-like objects and file paths.
#pragma once

#include "native.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

namespace zor_python {

// The bytes of a bytes-like object (bytes, bytearray, memoryview, a
// C-contiguous numpy array, ...), borrowed while this object lives.
// Anything else raises TypeError naming `what`.
class InputBytes {
 public:
  InputBytes(py::handle object, const char* what);
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  ~InputBytes();

  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept;

  // Runs `use` on the bytes. For an immutable bytes object it runs without
  // the GIL; a mutable buffer might be changed by another thread while the
  // library reads it, so then the GIL stays held.
  template <class Use>
  auto use(Use&& use) const {
    if (immutable_) {
      py::gil_scoped_release release;
      return std::forward<Use>(use)(bytes());
    }
    return std::forward<Use>(use)(bytes());
  }

 private:
  Py_buffer buffer_{};
  bool immutable_;
};

// Whether `object` names a file: a str or an os.PathLike (bytes are data).
[[nodiscard]] bool is_path(py::handle object);

// The file system path of a str or os.PathLike.
[[nodiscard]] std::filesystem::path to_path(py::handle object);

}  // namespace zor_python

// What Python passes in: bytes-like objects and file paths.
#pragma once

#include "native.hpp"

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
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

// The bytes of a text argument (JSON text, a binding's name, an option): a
// str as UTF-8, a bytes-like object as it is. Lone surrogates of a str are
// kept in their three-byte form (Python's "surrogatepass"), so that the
// library refuses them as it refuses any other bytes that are not UTF-8,
// instead of the conversion failing first. Anything else raises TypeError
// naming `what`.
[[nodiscard]] std::string text_bytes(py::handle object, const char* what);

// Whether `object` names a file: a str or an os.PathLike (bytes are data).
[[nodiscard]] bool is_path(py::handle object);

// The file system path of a str or os.PathLike, encoded as Python's own
// file functions encode it (os.fsencode). A name that no file can have (one
// holding NUL, or a surrogate that stands for no byte) raises PackageError
// of kind Io naming it as given, as a file that cannot be opened does;
// anything else that is no path raises TypeError.
[[nodiscard]] std::filesystem::path to_path(py::handle object);

// A whole-number argument `name` from 0 to the largest `Number`: an int or
// any integer with __index__ (numpy's integer scalars). Anything else is a
// TypeError, a number out of range a ValueError, each naming the argument
// (and the range) and showing no more of the value than its type or number.
[[nodiscard]] std::uint64_t unsigned_argument(py::handle value, const char* name, std::uint64_t maximum);

template <std::unsigned_integral Number>
[[nodiscard]] Number unsigned_argument(py::handle value, const char* name) {
  return static_cast<Number>(unsigned_argument(value, name, std::numeric_limits<Number>::max()));
}

// A clock rate argument in whole hertz: an int (or integer with __index__),
// a float or numpy floating scalar that holds a whole number, or text as
// zorpkg's --clock-hz takes it ("1330000000", "1.33e9", "1330MHz",
// "1.33GHz"). Errors as those of unsigned_argument.
[[nodiscard]] std::uint64_t frequency_argument(py::handle value, const char* name);

// A path as Python gives file names (os.fsdecode): bytes that are not UTF-8
// become the surrogates that os.fsencode turns back into them.
[[nodiscard]] py::str path_text(const std::filesystem::path& path);

}  // namespace zor_python

/*
 * Converts Python arguments into the forms the library takes. InputBytes borrows a buffer,
 * text_bytes yields raw bytes of text, to_path encodes file names, and unsigned_argument and
 * frequency_argument range-check numbers. Bad types raise TypeError and bad values raise
 * ValueError, each naming the argument. A path no file name can hold raises PackageError of kind
 * Io through raise_error, showing the name as it was given.
 */
#include "inputs.hpp"

#include "errors.hpp"
#include "records.hpp"

#include <zor/package/error.hpp>
#include <zor/package/frequency.hpp>

#include <fmt/core.h>

#include <cerrno>
#include <bit>
#include <string>
#include <system_error>

namespace zor_python {
namespace {

std::string type_name(py::handle object) { return py::str(py::type::of(object).attr("__name__")); }

// A Python float or one of numpy's floating scalars (float32, long double, ...).
bool is_floating(py::handle object) {
  // The numpy class is looked up once and its reference is kept for the life of the process.
  static const py::handle numpy_floating = py::object(py::module_::import("numpy").attr("floating")).release();
  return PyFloat_Check(object.ptr()) != 0 || py::isinstance(object, numpy_floating);
}

// Why the operating system could take no file name of `name`: the first
// character no file name can hold.
zor::PackageError unusable_path(py::handle name) {
  // Only the first offending character is reported. For example, "a\0b" reports U+0000 at index 1
  // with EINVAL, while a lone surrogate such as U+D800 reports EILSEQ.
  if (PyUnicode_Check(name.ptr()) != 0) {
    const auto length = PyUnicode_GetLength(name.ptr());
    for (Py_ssize_t index = 0; index < length; ++index) {
      const auto code = PyUnicode_ReadChar(name.ptr(), index);
      // U+DC80..U+DCFF stand for the bytes 0x80..0xff of a name that is not
      // UTF-8 (os.fsdecode); every other surrogate has no byte form.
      const bool lone_surrogate = code >= 0xd800 && code <= 0xdfff && !(code >= 0xdc80 && code <= 0xdcff);
      if (code == 0 || lone_surrogate) {
        return zor::PackageError::io(std::error_code(code == 0 ? EINVAL : EILSEQ, std::generic_category()))
            .with_detail(fmt::format("the path holds U+{:04X} at index {}, which no file name can", code, index));
      }
    }
  }
  // A bytes name, or a str with no such character, is reported as holding a NUL byte.
  return zor::PackageError::io(std::error_code(EINVAL, std::generic_category()))
      .with_detail("the path holds a NUL byte, which no file name can");
}

}  // namespace

// immutable_ is true for bytes and its subclasses only; bytearray, memoryview and arrays keep the
// GIL in `use`.
InputBytes::InputBytes(py::handle object, const char* what) : immutable_(PyBytes_Check(object.ptr()) != 0) {
  // Requesting a C-contiguous buffer makes strided views, such as a sliced numpy array, fail here.
  // PyErr_Clear then replaces that buffer error with this TypeError.
  if (PyUnicode_Check(object.ptr()) != 0 || PyObject_GetBuffer(object.ptr(), &buffer_, PyBUF_C_CONTIGUOUS) != 0) {
    PyErr_Clear();
    throw py::type_error(std::string(what) + " must be a bytes-like object with contiguous memory, not " +
                         type_name(object));
  }
}

// Copying is deleted, so each buffer acquired in the constructor is released exactly once.
InputBytes::~InputBytes() { PyBuffer_Release(&buffer_); }

std::span<const std::uint8_t> InputBytes::bytes() const noexcept {
  return {static_cast<const std::uint8_t*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
}

std::string text_bytes(py::handle object, const char* what) {
  if (PyUnicode_Check(object.ptr()) != 0) {
    const auto encoded =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(object.ptr(), "utf-8", "surrogatepass"));
    if (!encoded) {
      throw py::error_already_set();  // out of memory: surrogatepass encodes every str
    }
    return std::string(py::reinterpret_borrow<py::bytes>(encoded));
  }
  if (PyObject_CheckBuffer(object.ptr()) == 0) {
    throw py::type_error(std::string(what) + " must be a str or a bytes-like object, not " + type_name(object));
  }
  const InputBytes input(object, what);
  // The bytes are copied into the string before `input` releases the buffer.
  return {reinterpret_cast<const char*>(input.bytes().data()), input.bytes().size()};
}

bool is_path(py::handle object) {
  return PyUnicode_Check(object.ptr()) != 0 || py::hasattr(py::type::of(object), "__fspath__");
}

std::filesystem::path to_path(py::handle object) {
  // PyOS_FSPath returns the str or bytes that a str, bytes or __fspath__ object stands for.
  const auto name = py::reinterpret_steal<py::object>(PyOS_FSPath(object.ptr()));
  if (!name) {
    throw py::error_already_set();  // TypeError: not a path
  }
  PyObject* encoded = nullptr;
  // On success, `encoded` holds a new bytes reference, which the return statement below takes
  // over.
  if (PyUnicode_FSConverter(name.ptr(), &encoded) == 0) {
    PyErr_Clear();
    // A bytes name is shown decoded through path_text, so the error carries a str filename.
    const py::object given = PyBytes_Check(name.ptr()) != 0
                                 ? py::object(path_text(std::string(py::reinterpret_borrow<py::bytes>(name))))
                                 : name;
    raise_error(unusable_path(name), given);
  }
  return std::string(py::reinterpret_steal<py::bytes>(encoded));
}

std::uint64_t unsigned_argument(py::handle value, const char* name, std::uint64_t maximum) {
  // The width is derived from the maximum: the uint32 maximum gives "an unsigned 32-bit number".
  const auto width = "an unsigned " + std::to_string(std::bit_width(maximum)) + "-bit number";
  return records_detail::unsigned_from(value, maximum, width, FieldPath(name));
}

std::uint64_t frequency_argument(py::handle value, const char* name) {
  constexpr auto maximum = std::numeric_limits<std::uint64_t>::max();
  const auto range = fmt::format("a whole number of hertz from 0 to {}", maximum);
  if (is_floating(value)) {
    // Judged in the value's own type: a long double such as 2^53 + 0.5 is
    // whole once made a double, and int() of any of them is exact.
    if (value.attr("is_integer")().cast<bool>()) {
      const auto whole = py::reinterpret_steal<py::object>(PyNumber_Long(value.ptr()));
      if (!whole) {
        throw py::error_already_set();
      }
      // A negative or too-large value sets OverflowError, which is detected through PyErr_Occurred
      // instead of the return value.
      const auto hertz = PyLong_AsUnsignedLongLong(whole.ptr());
      if (PyErr_Occurred() == nullptr) {
        return hertz;
      }
      PyErr_Clear();  // below 0 or past the range
    }
    // A non-whole float such as 1.5 ends here with "clock_hz: 1.5 is not a whole number of hertz
    // from 0 to 18446744073709551615".
    throw py::value_error(fmt::format("{}: {} is not {}", name, std::string(py::repr(value)), range));
  }
  if (PyUnicode_Check(value.ptr()) == 0) {
    // Only ints and objects with __index__ reach the range check; any other non-str type raises
    // TypeError.
    if (PyLong_Check(value.ptr()) == 0 && PyIndex_Check(value.ptr()) == 0) {
      throw py::type_error(fmt::format("{} must be an int, a float or a str such as \"1.33GHz\", not {}", name,
                                       type_name(value)));
    }
    return unsigned_argument(value, name, maximum);
  }
  const auto text = text_bytes(value, name);
  const auto hertz = zor::parse_frequency(text);
  if (hertz) {
    return *hertz;
  }
  // Text given in place of a number may be long; what shows of it is not.
  constexpr std::size_t shown = 40;
  // Text up to 40 bytes is shown through its own repr. Longer text, such as 100 characters, shows
  // only its first 40 bytes, with non-UTF-8 bytes escaped, followed by "...".
  const auto quoted =
      text.size() <= shown
          ? std::string(py::repr(value))
          : std::string(py::repr(message_text(std::string_view(text).substr(0, shown)))) + "...";
  // Text that is not a number gets a hint with the accepted forms; other parse failures report the
  // allowed range.
  if (hertz.error() == zor::FrequencyTextError::NotANumber) {
    throw py::value_error(fmt::format(
        "{}: {} is not a frequency (write it in hertz as 1330000000 or 1.33e9, or with a unit as 1330MHz or "
        "1.33GHz)",
        name, quoted));
  }
  throw py::value_error(fmt::format("{}: {} is not {}", name, quoted, range));
}

py::str path_text(const std::filesystem::path& path) {
  const auto& native = path.native();
  auto text = py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(native.data(), static_cast<Py_ssize_t>(native.size())));
  if (!text) {
    throw py::error_already_set();
  }
  return text;
}

}  // namespace zor_python

/*
 * Turns library PackageError values into Python exception objects. It calls a factory, make_error,
 * loaded from zor_package._errors, with the description, kind name, location, detail, errno and
 * file name, and the factory picks the class. raise_object sets the built object as the pending
 * Python error and throws, so pybind11 passes it to the caller.
 */
#include "errors.hpp"

#include "inputs.hpp"

#include <sstream>
#include <string>
#include <system_error>

namespace zor_python {
namespace {

// A released strong reference that lives for the whole process. load_error_class must fill it
// before any error is built.
py::handle make_error;  // picks PackageError or one of its OSError subclasses

// The name comes from the kind's stream output operator.
std::string kind_name(zor::PackageError::Kind kind) {
  std::ostringstream name;
  name << kind;
  return name.str();
}

py::object error_number(const zor::PackageError& error) {
  const auto* code = error.io_error();
  // errno is reported only for generic- or system-category codes; a missing code or any other
  // category gives None.
  if (code == nullptr || (code->category() != std::generic_category() && code->category() != std::system_category())) {
    return py::none();
  }
  return py::int_(code->value());
}

}  // namespace

void load_error_class() {
  make_error = py::object(py::module_::import("zor_package._errors").attr("make_error")).release();
}

py::str message_text(std::string_view text) {
  auto made = py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace"));
  if (!made) {
    throw py::error_already_set();
  }
  return made;
}

namespace {

py::object error_naming(const zor::PackageError& error, py::handle filename) {
  return make_error(message_text(error.description()), kind_name(error.kind()), message_text(error.location()),
                    message_text(error.detail()), error_number(error), filename);
}

[[noreturn]] void raise_object(const py::object& raised) {
  // The exception type is taken from the object itself, so a subclass chosen by make_error is
  // raised as that subclass.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
  throw py::error_already_set();
}

}  // namespace

py::object error_object(const zor::PackageError& error) {
  // An error with an empty file name gets None as its filename.
  const py::object filename = error.file().empty() ? py::object(py::none()) : py::object(path_text(error.file()));
  return error_naming(error, filename);
}

void raise_error(const zor::PackageError& error) { raise_object(error_object(error)); }

void raise_error(const zor::PackageError& error, py::handle filename) {
  raise_object(error_naming(error, filename));
}

}  // namespace zor_python

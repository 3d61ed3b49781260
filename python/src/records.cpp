/*
 * Converts between Python values and the model's records, and creates the Python classes of every
 * record and enumeration when the module is imported. Each record's field table drives the work:
 * register_record gathers the field names, the byte fields, the default values and the enumeration
 * fields, and passes them to the helper module's make_record. The class that comes back is kept in
 * python_class<R>(), which the generic to_python and from_python templates read. Failed
 * conversions raise TypeError or ValueError, and the message starts with the FieldPath text of the
 * value.
 */
#include "records.hpp"

#include "arrays.hpp"

#include <string>
#include <utility>

namespace zor_python {

// Builds the text from the root down. An index adds "[n]", and a named field adds ".name", except
// the root, which adds its name bare. For example, root "Application", then field "tiles", then
// index 3 gives "Application.tiles[3]".
std::string FieldPath::text() const {
  // parent_ points at a FieldPath higher up the call stack. This holds because each child is built
  // as an argument of the nested from_python call, so every ancestor lives while the text is
  // built.
  std::string text = parent_ == nullptr ? std::string() : parent_->text();
  if (index_) {
    text += "[" + std::to_string(*index_) + "]";
  } else {
    if (parent_ != nullptr) {
      text += '.';
    }
    text += name_;
  }
  return text;
}

namespace records_detail {

// The message reads "path: expected X, not typename", for example "Application.tiles[3]: expected
// a list, not str".
void raise_type(const FieldPath& path, std::string_view expected, py::handle found) {
  throw py::type_error(path.text() + ": expected " + std::string(expected) + ", not " +
                       std::string(py::str(py::type::of(found).attr("__name__"))));
}

void raise_value(const FieldPath& path, std::string_view problem) {
  throw py::value_error(path.text() + ": " + std::string(problem));
}

// A negative number and one wider than 64 bits both fail inside PyLong_AsUnsignedLongLong and are
// reported like any value above max. For example, -1 with max 4294967295 gives "-1 is out of range
// for unsigned 32-bit (0 to 4294967295)".
std::uint64_t unsigned_from(py::handle value, std::uint64_t max, std::string_view width, const FieldPath& path) {
  // A float has no __index__, so 1.5 is refused rather than cut; a bool is an int.
  if (PyLong_Check(value.ptr()) == 0 && PyIndex_Check(value.ptr()) == 0) {
    raise_type(path, "an int", value);
  }
  // PyNumber_Index returns a new reference, so it is stolen. A null result leaves the Python error
  // set, and that error is rethrown unchanged.
  const auto integer = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!integer) {
    throw py::error_already_set();
  }
  const auto number = PyLong_AsUnsignedLongLong(integer.ptr());
  if (PyErr_Occurred() != nullptr || number > max) {
    // Clears the pending OverflowError so that only the ValueError thrown next is reported.
    PyErr_Clear();
    raise_value(path, std::string(py::repr(integer)) + " is out of range for " + std::string(width) + " (0 to " +
                          std::to_string(max) + ")");
  }
  return number;
}

py::object enum_member(py::handle kind, py::handle value, const FieldPath& path) {
  // The lookup is made once and the reference is released into the static handle, so it is never
  // dropped, even at exit.
  static const py::handle convert =
      py::object(py::module_::import("zor_package._records").attr("enum_member")).release();
  // The helper receives the path text, which it uses to name the value in its error.
  return convert(kind, value, path.text());
}

}  // namespace records_detail

py::object to_python(std::uint32_t value, py::handle /*owner*/) { return py::int_(value); }
py::object to_python(std::uint64_t value, py::handle /*owner*/) { return py::int_(value); }
py::object to_python(std::string_view value, py::handle /*owner*/) { return py::str(value.data(), value.size()); }
// Only byte fields use the owner; the scalar overloads above ignore it.
py::object to_python(std::span<const std::uint8_t> value, py::handle owner) {
  return readonly_bytes(value.data(), value.size(), owner);
}

void from_python(py::handle value, std::string& out, const FieldPath& path) {
  // Only str is accepted, so bytes are refused here.
  if (PyUnicode_Check(value.ptr()) == 0) {
    records_detail::raise_type(path, "a str", value);
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  // Encoding fails on a str that holds a lone surrogate, for example. That error is cleared and
  // reported as a ValueError.
  if (text == nullptr) {
    PyErr_Clear();
    records_detail::raise_value(path, "text cannot be encoded as UTF-8");
  }
  // The size comes from the API, so embedded NUL characters are kept.
  out.assign(text, static_cast<std::size_t>(size));
}

void from_python(py::handle value, std::vector<std::uint8_t>& out, const FieldPath& path) {
  Py_buffer buffer{};
  // A non-contiguous buffer, such as a strided memoryview, fails to be acquired and is reported as
  // the same TypeError.
  if (PyUnicode_Check(value.ptr()) != 0 || PyObject_GetBuffer(value.ptr(), &buffer, PyBUF_C_CONTIGUOUS) != 0) {
    PyErr_Clear();
    records_detail::raise_type(path, "a bytes-like object", value);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer.buf);
  out.assign(bytes, bytes + buffer.len);
  // The bytes were copied above, so the buffer can be released at once.
  PyBuffer_Release(&buffer);
}

namespace {

// What help() says about each record and enumeration.
constexpr std::pair<std::string_view, std::string_view> DOCS[] = {
    {"Segment", "One loadable piece of a tile image: `data` fills its first bytes, the rest up to `memory_size` "
                "is zero."},
    {"TileImage", "What is loaded onto one physical tile."},
    {"RegionSlice", "One contiguous piece of a binding, placed on one tile."},
    {"Binding", "A named host tensor and where its bytes live on the device."},
    {"HostPage", "One entry of the host page table."},
    {"HostSlice", "One piece of a host call's data stream, within a host page."},
    {"HostCall", "One host call: its command, the slices it moves in each direction and how they are batched."},
    {"HostExchange", "The host side of data exchange: pages, attach order and calls."},
    {"EntryPoint", "A named way to start the program."},
    {"DeviceConfigWrite", "One write to a 32-bit device configuration register."},
    {"ProfileMetadata", "One name/value annotation of a profile step."},
    {"ProfileExchangeActivity", "One exchange interval within a profile step."},
    {"ProfileStep", "One step of a tile's execution, as the compiler describes it."},
    {"TileProfilePlan", "The profiled steps of one tile; step i has local_index i."},
    {"DebugSymbol", "A named address for debuggers."},
    {"DebugRegion", "A named memory range for debuggers, on one tile or (NO_PHYSICAL_TILE) on none in particular."},
    {"Application", "The root record of an application package: the model of one package file."},
    {"CycleSample", "One step with the cycle counters that bound it."},
    {"TileProfile", "The samples of one profiled tile, in plan order."},
    {"ProfileStepKind", "What a profiled step does."},
    {"ExchangeActivityKind", "What a tile does during an exchange interval."},
};

// Searches DOCS in order. A name that is not listed gets an empty view.
std::string_view doc_of(std::string_view name) {
  for (const auto& [documented, doc] : DOCS) {
    if (documented == name) {
      return doc;
    }
  }
  return {};
}

// Builds (name, number) pairs from the enumerator table and has make_enum create the class. The
// class is then stored both on the module and in python_class<Enum>().
template <zor::fields::Enumeration Enum>
void register_enum(py::module_& module, const py::module_& records) {
  constexpr auto name = zor::fields::Enumerators<Enum>::name;
  py::list members;
  for (const auto& [enumerator, member] : zor::fields::Enumerators<Enum>::names) {
    members.append(py::make_tuple(py::str(member.data(), member.size()), static_cast<unsigned>(enumerator)));
  }
  auto made = records.attr("make_enum")(name, doc_of(name), members);
  module.attr(py::str(name.data(), name.size())) = made;
  // release() moves the reference into the static handle, so the class stays alive even if the
  // module attribute is later replaced.
  python_class<Enum>() = made.release();
}

// The fields of `R` that hold an enumeration, by name, with its class.
template <zor::fields::Record R>
py::dict enum_fields() {
  // Passed to make_record to map each enumeration field to its class.
  py::dict found;
  std::apply(
      [&](const auto&... field) {
        const auto add = [&](const auto& one) {
          using Value = std::remove_cvref_t<decltype(R{}.*one.member)>;
          // Only fields whose declared type is an Enumeration are added. Their classes must
          // already be registered, otherwise python_class returns an empty handle.
          if constexpr (zor::fields::Enumeration<Value>) {
            found[py::str(one.name.data(), one.name.size())] = python_class<Value>();
          }
        };
        (add(field), ...);
      },
      zor::fields::RecordFields<R>::fields);
  return found;
}

// fields and default_values come from the same table walk, so their order matches. byte_fields
// lists only the fields of type std::vector<std::uint8_t>.
template <zor::fields::Record R>
void register_record(py::module_& module, const py::module_& records, py::handle base) {
  constexpr auto name = zor::fields::RecordFields<R>::name;
  py::list fields;
  py::list byte_fields;
  std::apply(
      [&](const auto&... field) {
        ((fields.append(py::str(field.name.data(), field.name.size())),
          std::is_same_v<std::remove_cvref_t<decltype(R{}.*field.member)>, std::vector<std::uint8_t>>
              ? byte_fields.append(py::str(field.name.data(), field.name.size()))
              : void()),
         ...);
      },
      zor::fields::RecordFields<R>::fields);
  // The defaults are those of the model, made Python by the same conversion.
  const R defaults{};
  py::list default_values;
  // The empty owner makes byte defaults copies. Defaults that hold records or enumerations need
  // those classes to be registered already.
  std::apply([&](const auto&... field) { (default_values.append(to_python(defaults.*field.member, {})), ...); },
             zor::fields::RecordFields<R>::fields);
  // base is Record for every record except Application.
  auto made = records.attr("make_record")(name, doc_of(name), fields, default_values, byte_fields, base,
                                          enum_fields<R>());
  module.attr(py::str(name.data(), name.size())) = made;
  python_class<R>() = made.release();
}

}  // namespace

void register_records(py::module_& module) {
  const auto records = py::module_::import("zor_package._records");
  const auto record = records.attr("Record");
  // Enumerations go first, because enum_fields and the to_python calls on enumeration defaults
  // both read python_class of the enumeration.
  register_enum<zor::ProfileStepKind>(module, records);
  register_enum<zor::ExchangeActivityKind>(module, records);
  // Records before those that hold them, so that defaults can be made.
  register_record<zor::Segment>(module, records, record);
  register_record<zor::TileImage>(module, records, record);
  register_record<zor::RegionSlice>(module, records, record);
  register_record<zor::Binding>(module, records, record);
  register_record<zor::HostPage>(module, records, record);
  register_record<zor::HostSlice>(module, records, record);
  register_record<zor::HostCall>(module, records, record);
  register_record<zor::HostExchange>(module, records, record);
  register_record<zor::EntryPoint>(module, records, record);
  register_record<zor::DeviceConfigWrite>(module, records, record);
  register_record<zor::ProfileMetadata>(module, records, record);
  register_record<zor::ProfileExchangeActivity>(module, records, record);
  register_record<zor::ProfileStep>(module, records, record);
  register_record<zor::TileProfilePlan>(module, records, record);
  register_record<zor::DebugSymbol>(module, records, record);
  register_record<zor::DebugRegion>(module, records, record);
  register_record<zor::CycleSample>(module, records, record);
  register_record<zor::TileProfile>(module, records, record);
  // Application alone is given the ApplicationRecord base from the application helper module.
  register_record<zor::Application>(module, records,
                                    py::module_::import("zor_package._application").attr("ApplicationRecord"));
}

}  // namespace zor_python

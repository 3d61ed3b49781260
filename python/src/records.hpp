// The model's records as Python objects and back, field by field from the
// library's field tables (zor/package/fields.hpp): one generic conversion
// for every record, so the Python classes cannot disagree with the model.
#pragma once

#include "native.hpp"

#include <zor/package/fields.hpp>
#include <zor/package/model.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

namespace zor_python {

// Creates the Python classes of every record and enumeration and puts them
// into `module`. Called once when the module is imported.
void register_records(py::module_& module);

// A record's owning form: records that borrow their texts and bytes (the
// view's) become the same Python records as those that own them.
template <class T>
struct OwnedForm {
  using type = T;
};
template <template <class> class Record, zor::Storage S>
struct OwnedForm<Record<S>> {
  using type = Record<zor::Owned>;
};

// The Python class of record `T` (in either form) or of enumeration `T`, once
// registered.
template <class T>
py::handle& python_class() {
  if constexpr (std::is_same_v<typename OwnedForm<T>::type, T>) {
    static py::handle registered;
    return registered;
  } else {
    return python_class<typename OwnedForm<T>::type>();
  }
}

// Where a value lies in what was passed in, named in Python terms
// ("Application.tiles[3].segments[0].data") once a conversion fails.
class FieldPath {
 public:
  explicit FieldPath(std::string_view root) : name_(root) {}
  FieldPath(const FieldPath& parent, std::string_view field) : parent_(&parent), name_(field) {}
  FieldPath(const FieldPath& parent, std::size_t index) : parent_(&parent), index_(index) {}

  [[nodiscard]] std::string text() const;

 private:
  const FieldPath* parent_ = nullptr;
  std::string_view name_;
  std::optional<std::size_t> index_;
};

namespace records_detail {

// The field names of record `R` as Python strings, made once.
template <zor::fields::Record R>
const std::vector<py::handle>& field_names() {
  static const std::vector<py::handle> names = std::apply(
      [](const auto&... field) {
        return std::vector<py::handle>{py::str(field.name.data(), field.name.size()).release()...};
      },
      zor::fields::RecordFields<R>::fields);
  return names;
}

[[noreturn]] void raise_type(const FieldPath& path, std::string_view expected, py::handle found);
[[noreturn]] void raise_value(const FieldPath& path, std::string_view problem);

// An int, or any integer with __index__ (numpy's integer scalars), from 0 to
// `max`; TypeError or ValueError naming `path` (and the range) otherwise.
std::uint64_t unsigned_from(py::handle value, std::uint64_t max, std::string_view width, const FieldPath& path);

// The member of the enumeration class `kind` that `value` names, or the
// TypeError or ValueError, naming `path`, that lists its names.
py::object enum_member(py::handle kind, py::handle value, const FieldPath& path);

}  // namespace records_detail

// To Python. Byte fields become read-only arrays sharing the memory that
// `owner` keeps alive (copies without an owner).
py::object to_python(std::uint32_t value, py::handle owner);
py::object to_python(std::uint64_t value, py::handle owner);
py::object to_python(std::string_view value, py::handle owner);
py::object to_python(std::span<const std::uint8_t> value, py::handle owner);

template <zor::fields::Enumeration Enum>
py::object to_python(Enum value, py::handle /*owner*/) {
  return python_class<Enum>()(static_cast<unsigned>(value));
}

template <class Element>
  requires(!std::is_same_v<Element, std::uint8_t>)  // byte vectors are arrays
py::object to_python(const std::vector<Element>& values, py::handle owner);

template <zor::fields::Record R>
py::object to_python(const R& record, py::handle owner) {
  auto* type = reinterpret_cast<PyTypeObject*>(python_class<R>().ptr());
  // A bare instance, its fields set below: no defaults made only to be replaced.
  auto made = py::reinterpret_steal<py::object>(type->tp_alloc(type, 0));
  if (!made) {
    throw py::error_already_set();
  }
  const auto& names = records_detail::field_names<R>();
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        ((py::setattr(made, names[index++], to_python(record.*field.member, owner))), ...);
      },
      zor::fields::RecordFields<R>::fields);
  return made;
}

template <class Element>
  requires(!std::is_same_v<Element, std::uint8_t>)
py::object to_python(const std::vector<Element>& values, py::handle owner) {
  py::list list(values.size());
  for (std::size_t index = 0; index < values.size(); ++index) {
    list[index] = to_python(values[index], owner);
  }
  return list;
}

// From Python. A value of the wrong type raises TypeError, one out of its
// field's range ValueError, both naming the value's path.
void from_python(py::handle value, std::string& out, const FieldPath& path);
void from_python(py::handle value, std::vector<std::uint8_t>& out, const FieldPath& path);

template <std::unsigned_integral Number>
void from_python(py::handle value, Number& out, const FieldPath& path) {
  constexpr bool wide = std::numeric_limits<Number>::digits == 64;
  out = static_cast<Number>(records_detail::unsigned_from(value, std::numeric_limits<Number>::max(),
                                                          wide ? "unsigned 64-bit" : "unsigned 32-bit", path));
}

// An enumeration takes what the record classes take at construction: a
// member, its name or its number.
template <zor::fields::Enumeration Enum>
void from_python(py::handle value, Enum& out, const FieldPath& path) {
  const py::handle kind = python_class<Enum>();
  const auto member = PyObject_TypeCheck(value.ptr(), reinterpret_cast<PyTypeObject*>(kind.ptr())) != 0
                          ? py::reinterpret_borrow<py::object>(value)
                          : records_detail::enum_member(kind, value, path);
  out = static_cast<Enum>(member.cast<unsigned>());
}

template <class Element>
void from_python(py::handle value, std::vector<Element>& out, const FieldPath& path) {
  if (PyUnicode_Check(value.ptr()) != 0 || PyBytes_Check(value.ptr()) != 0 || PySequence_Check(value.ptr()) == 0) {
    records_detail::raise_type(path, "a list", value);
  }
  const auto sequence = py::reinterpret_borrow<py::sequence>(value);
  out.clear();
  out.resize(sequence.size());
  for (std::size_t index = 0; index < out.size(); ++index) {
    from_python(sequence[index], out[index], FieldPath(path, index));
  }
}

template <zor::fields::Record R>
void from_python(py::handle value, R& out, const FieldPath& path) {
  if (!py::isinstance(value, python_class<R>())) {
    records_detail::raise_type(path, zor::fields::RecordFields<R>::name, value);
  }
  const auto& names = records_detail::field_names<R>();
  std::size_t index = 0;
  std::apply(
      [&](const auto&... field) {
        ((from_python(value.attr(names[index++]), out.*field.member, FieldPath(path, field.name))), ...);
      },
      zor::fields::RecordFields<R>::fields);
}

// A record of type R from a Python record, named by its type in errors.
template <zor::fields::Record R>
R record_from_python(py::handle value) {
  R record;
  from_python(value, record, FieldPath(zor::fields::RecordFields<R>::name));
  return record;
}

}  // namespace zor_python

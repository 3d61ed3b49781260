// Borrowed records as owned ones, walking the shared field tables: each text
// and byte vector is copied once, lists record by record, numbers as they
// are.
#pragma once

#include <zor/package/fields.hpp>
#include <zor/package/model.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace zor::materialise_detail {

inline std::string owned(std::string_view text) { return std::string(text); }

inline std::vector<std::uint8_t> owned(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// Numbers, enumerators and records without texts or bytes.
template <class Value>
const Value& owned(const Value& value) {
  return value;
}

template <template <Storage> class Record>
Record<Owned> owned(const Record<Borrowed>& record);

template <class Element>
auto owned(const std::vector<Element>& elements) {
  using Copy = std::remove_cvref_t<decltype(owned(elements.front()))>;
  if constexpr (std::is_same_v<Copy, Element>) {
    return elements;
  } else {
    std::vector<Copy> copies;
    copies.reserve(elements.size());
    for (const auto& element : elements) {
      copies.push_back(owned(element));
    }
    return copies;
  }
}

template <template <Storage> class Record>
Record<Owned> owned(const Record<Borrowed>& record) {
  constexpr auto& from = fields::RecordFields<Record<Borrowed>>::fields;
  constexpr auto& to = fields::RecordFields<Record<Owned>>::fields;
  Record<Owned> copy;
  [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    ((copy.*(std::get<Index>(to).member) = owned(record.*(std::get<Index>(from).member))), ...);
  }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(to)>>>{});
  return copy;
}

}  // namespace zor::materialise_detail

namespace zor {

// The owned copy of a borrowed record; throws std::bad_alloc when memory
// runs out.
template <template <Storage> class Record>
Record<Owned> materialise(const Record<Borrowed>& record) {
  return materialise_detail::owned(record);
}

}  // namespace zor

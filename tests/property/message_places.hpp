// Where the records of a written package lie among the segments of its
// message: a record beyond the first segment is reached by following a
// pointer into another segment, which the cases should exercise for every
// kind of record.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

namespace zor::property {

// The schema names of the structures of which at least one lies beyond the
// first segment of the framed package `bytes`, which must be well-formed.
[[nodiscard]] std::set<std::string> structures_beyond_first_segment(std::span<const std::uint8_t> bytes);

// The names of every structure a package can hold below its root.
[[nodiscard]] const std::set<std::string>& package_structures();

}  // namespace zor::property

/*
 * Shared helpers of the fuzz targets. `property_failed` prints the property and its detail, then
 * aborts, so the fuzzer keeps the input. `written`, `require_round_trip` and
 * `read_at_two_alignments` build on it, and each is instantiated here for `Application` and
 * `ProfileReport`.
 */
#include "fuzz_target.hpp"

#include <zor/package/debug_text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace zor::fuzz {

void property_failed(std::string_view property, std::string_view detail) {
  fmt::print(stderr, "fuzz property failed: {}\n{}\n", property, detail);
  // `std::abort` does not flush streams, so the message is flushed first so that it reaches the
  // log.
  std::fflush(stderr);
  std::abort();
}

template <class Record>
std::vector<std::uint8_t> written(const Record& record, std::string_view what) {
  std::vector<std::uint8_t> bytes;
  if (auto status = record.write(bytes); !status) {
    property_failed(fmt::format("{} writes", what), fmt::format("{}\n{}", status.error(), record));
  }
  return bytes;
}

template <class Record>
std::vector<std::uint8_t> require_round_trip(const Record& record, std::string_view what) {
  // Both writes start from an empty vector, so comparing them checks that writing depends only on
  // the record.
  auto bytes = written(record, what);
  auto back = Record::read(bytes);
  if (!back) {
    property_failed(fmt::format("{} reads back", what), fmt::format("{}\n{}", back.error(), record));
  }
  if (*back != record) {
    property_failed(fmt::format("{} reads back equal", what), fmt::format("wrote {}\nread {}", record, *back));
  }
  if (written(record, what) != bytes) {
    property_failed(fmt::format("{} writes the same bytes twice", what), fmt::format("{}", record));
  }
  return bytes;
}

template <class Record>
Result<Record> read_at_two_alignments(std::span<const std::uint8_t> input, std::string_view what) {
  auto read = Record::read(input);
  // The copy sits at index 1 of a freshly allocated vector, so an 8-byte input becomes 9 bytes
  // read from offset 1, off the allocator's alignment.
  std::vector<std::uint8_t> shifted(input.size() + 1);
  std::ranges::copy(input, shifted.begin() + 1);
  const auto read_shifted = Record::read(std::span(shifted).subspan(1));
  // Reads that both fail are compared by error description alone; reads that both succeed must
  // give equal records.
  const bool same = read.has_value() == read_shifted.has_value() &&
                    (read ? *read == *read_shifted : read.error().description() == read_shifted.error().description());
  if (!same) {
    property_failed(fmt::format("{} reads the same at any alignment", what),
                    read ? fmt::format("{}", *read) : fmt::format("{}", read.error()));
  }
  return read;
}

// These explicit instantiations provide the definitions that the header's extern template
// declarations promise.
template std::vector<std::uint8_t> written(const Application&, std::string_view);
template std::vector<std::uint8_t> written(const ProfileReport&, std::string_view);
template std::vector<std::uint8_t> require_round_trip(const Application&, std::string_view);
template std::vector<std::uint8_t> require_round_trip(const ProfileReport&, std::string_view);
template Result<Application> read_at_two_alignments(std::span<const std::uint8_t>, std::string_view);
template Result<ProfileReport> read_at_two_alignments(std::span<const std::uint8_t>, std::string_view);

}  // namespace zor::fuzz

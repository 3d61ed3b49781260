// Packages and profile reports as writers of other schema versions write
// them: the message layer's own encoder fills the builders generated from
// the schemas beside this file (an older generation, whose structures are
// prefixes of today's, and a newer one, which appends fields to each),
// copying a sample field by field and, for the newer generation, giving
// every new field a value. Readers of today's schema must read each file as
// the same sample written by our own writer, with defaults for what an
// older writer did not store.
#pragma once

#include <zor/package/model.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace zor::test_support {

enum class Generation : std::uint8_t { Older, Newer };

inline constexpr Generation GENERATIONS[] = {Generation::Older, Generation::Newer};

// "older" or "newer".
[[nodiscard]] std::string_view generation_name(Generation generation) noexcept;

// A valid package that uses every field of the model, whose first output
// is the cycle profile of its two profile plans (16 bytes at the start of
// the run's output) and whose weight "bias" lies in the image of tile 0, so
// that every command has something to show.
[[nodiscard]] Application variant_sample_package();
// A profile report that uses every field of the model.
[[nodiscard]] ProfileReport variant_sample_report();

// `application` or `report` in the framed message a writer of `generation`
// makes of it. The newer writer spreads its message over small segments,
// as a writer with another allocation strategy does, so that its objects
// are reached through far pointers.
[[nodiscard]] std::vector<std::uint8_t> written_by(Generation generation, const Application& application);
[[nodiscard]] std::vector<std::uint8_t> written_by(Generation generation, const ProfileReport& report);

// What a reader of today's schema makes of what a writer of `generation`
// wrote: the fields an older schema lacks read as their defaults; a newer
// writer's own fields are not seen.
[[nodiscard]] Application as_read(Generation generation, Application application);
[[nodiscard]] ProfileReport as_read(Generation generation, ProfileReport report);

}  // namespace zor::test_support

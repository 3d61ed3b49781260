/*
 * Computes, from an Application description, its JSON form, each tile's initial memory image, a
 * binding's host bytes gathered from tile slices, one output cut from a run's output, a binding's
 * NumPy form and the description's warnings. Cycle profiles take three steps: profile_report reads
 * each tile's little-endian counters from the run's output, timeline lays them on one cycle axis
 * with warnings, and summary and trace read both. Those two pair the timeline's tiles with the
 * report's by position, so they need the timeline of that same report. Tiles are found as the
 * first with a matching physical number, and outputs lie back to back in list order.
 */
#include "reference.hpp"

#include <zor/package/fields.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace zor::property::reference {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
// Counter differences are taken modulo 2^32, and one above this half of the range is read as the
// counter having gone backward; e.g. an end of 100 followed by a start of 90 gives 0xFFFFFFF6.
constexpr std::uint32_t HALF_RANGE = 0x80000000;

// The host-side size of a binding: the highest slice end, saturating.
std::uint64_t host_size(const Binding& binding) {
  // Slices [0,8) and [16,24) give 24, because gaps before the highest end still count toward the
  // size; a binding with no slices gives 0.
  std::uint64_t size = 0;
  for (const auto& slice : binding.slices) {
    size = std::max(size, slice.file_offset > U64_MAX - slice.size ? U64_MAX : slice.file_offset + slice.size);
  }
  return size;
}

// Returns nullptr when no tile has this number; when a number repeats, callers of this function
// only ever see its first tile.
const TileImage* first_tile(const Application& application, std::uint32_t physical_tile) {
  for (const auto& tile : application.tiles) {
    if (tile.physical_tile == physical_tile) {
      return &tile;
    }
  }
  return nullptr;
}

// The byte a tile's initial memory holds at `address`: that of the last
// listed segment whose data covers it, else 0.
std::uint8_t byte_at(const TileImage& tile, std::uint64_t address) {
  std::uint8_t value = 0;
  for (const auto& segment : tile.segments) {
    // Bytes past a segment's data but inside its memory_size fall through to 0 like uncovered
    // ones; covered() is what tells the two cases apart.
    if (segment.address <= address && address < segment.address + std::uint64_t{segment.data.size()}) {
      value = segment.data[address - segment.address];
    }
  }
  return value;
}

// Unlike byte_at, this uses memory_size, so a segment's zero-filled tail counts as present;
// hexdump and the address warnings rely on that.
bool covered(const TileImage& tile, std::uint64_t address) {
  return std::ranges::any_of(tile.segments, [&](const Segment& segment) {
    return segment.address <= address && address < std::uint64_t{segment.address} + segment.memory_size;
  });
}

// Declared ahead so encode_list and encode can call each other for nested vectors.
template <class T>
nlohmann::ordered_json encode(const T& value);

template <class T>
nlohmann::ordered_json encode_list(const std::vector<T>& values) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& value : values) {
    array.push_back(encode(value));
  }
  return array;
}

// Picks the JSON form from the type at compile time: byte vectors become a hex string (checked
// first, so they never become arrays), records an object keyed in their field table's order,
// enumerations their enumerator name, other ranges except std::string an array, and anything else
// the value as nlohmann converts it.
template <class T>
nlohmann::ordered_json encode(const T& value) {
  if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return hex(value);
  } else if constexpr (fields::Record<T>) {
    auto object = nlohmann::ordered_json::object();
    // Expands the record's field tuple, encoding each member through its pointer-to-member and
    // storing it under the field's name; ordered_json keeps that insertion order.
    std::apply([&](const auto&... field) { ((object[std::string(field.name)] = encode(value.*field.member)), ...); },
               fields::RecordFields<T>::fields);
    return object;
  } else if constexpr (fields::Enumeration<T>) {
    return std::string(fields::enumerator_name(value));
  } else if constexpr (requires { value.begin(); } && !std::is_same_v<T, std::string>) {
    return encode_list(value);
  } else {
    return value;
  }
}

// Widens to 128 bits so cycles times 10^9 cannot overflow, then saturates the quotient at U64_MAX;
// e.g. 3000 cycles at 1.5 GHz give 2000 ns, and fractions round down. clock_hz must not be 0, and
// trace refuses a 0 rate before it calls this.
std::uint64_t nanoseconds(std::uint64_t cycles, std::uint64_t clock_hz) {
  __extension__ using Wide = unsigned __int128;
  const Wide value = Wide{cycles} * 1'000'000'000U / clock_hz;
  return value > U64_MAX ? U64_MAX : static_cast<std::uint64_t>(value);
}

// Indexes by the enum's value, so the names must follow the enumerators' order; at() throws for
// any value past the fourth.
std::string_view kind_name(ProfileStepKind kind) {
  static constexpr std::array<std::string_view, 4> NAMES{"Exchange", "Compute", "Synchronization", "Idle"};
  return NAMES.at(static_cast<std::size_t>(kind));
}

}  // namespace

// Two lowercase digits per byte with no separators, e.g. {0x0a, 0xff} gives "0aff"; an empty span
// gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const auto byte : bytes) {
    text += fmt::format("{:02x}", byte);
  }
  return text;
}

nlohmann::ordered_json application_json(const Application& application) { return encode(application); }

// Half-open range from the lowest segment address to the highest address plus memory_size. It is
// computed in 64 bits so a segment ending at 2^32 does not wrap. Gaps between segments lie inside
// the span.
std::optional<Span> image_span(const TileImage& tile) {
  if (tile.segments.empty()) {
    return std::nullopt;
  }
  Span span{.start = U64_MAX, .end = 0};
  for (const auto& segment : tile.segments) {
    span.start = std::min<std::uint64_t>(span.start, segment.address);
    span.end = std::max(span.end, std::uint64_t{segment.address} + segment.memory_size);
  }
  return span;
}

// Lays out the first tile with this number as one zero-filled buffer over its image_span. Each
// segment's data is copied in list order, so later segments overwrite earlier ones as in byte_at,
// and memory_size tails and gaps stay 0.
Expected<std::vector<std::uint8_t>> tile_image(const Application& application, std::uint32_t physical_tile) {
  const auto* tile = first_tile(application, physical_tile);
  if (tile == nullptr) {
    return std::unexpected(fmt::format("unknown tile {}", physical_tile));
  }
  const auto span = image_span(*tile);
  if (!span) {
    return std::unexpected("tile has no loadable segments");
  }
  std::vector<std::uint8_t> image(span->end - span->start, 0);
  for (const auto& segment : tile->segments) {
    for (std::size_t index = 0; index < segment.data.size(); ++index) {
      image[segment.address - span->start + index] = segment.data[index];
    }
  }
  return image;
}

// Prints size bytes from start, 16 per line, with a space after every pair of bytes and then the
// printable ASCII characters. A byte outside every segment shows as "--" with a blank character,
// while one in a memory_size tail shows as 00. The last line is padded with spaces; e.g. size 20
// gives two lines, the second holding 4 bytes.
std::string hexdump(const TileImage& tile, std::uint64_t start, std::uint64_t size) {
  std::string out;
  for (std::uint64_t line = 0; line < size; line += 16) {
    std::string digits;
    std::string characters;
    for (std::uint64_t index = 0; index < 16; ++index) {
      if (index > 0 && index % 2 == 0) {
        digits += ' ';
      }
      const std::uint64_t address = start + line + index;
      if (line + index >= size) {
        digits += "  ";
      } else if (!covered(tile, address)) {
        digits += "--";
        characters += ' ';
      } else {
        const auto byte = byte_at(tile, address);
        digits += fmt::format("{:02x}", byte);
        characters += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
      }
    }
    // The offset column has at least eight hex digits and widens for larger addresses.
    out += fmt::format("{:08x}: {}  {}\n", start + line, digits, characters);
  }
  return out;
}

// Refusals come in a fixed order, so an input meeting several conditions reports the first. Per
// slice it checks offset overflow, then a missing tile, then a range outside the tile's image.
// After that come host bytes no slice holds, then a size beyond the memory of the distinct tiles.
std::expected<std::vector<std::uint8_t>, Refusal> extract_binding(const Application& application,
                                                                  const Binding& binding) {
  std::set<std::uint32_t> tiles;
  for (const auto& slice : binding.slices) {
    if (slice.file_offset > U64_MAX - slice.size) {
      return std::unexpected(Refusal::TooLarge);
    }
    const auto* tile = first_tile(application, slice.tile);
    if (tile == nullptr) {
      return std::unexpected(Refusal::NoTile);
    }
    auto span = image_span(*tile);
    if (span) {
      // The loaded span is clipped to [TILE_MEMORY_BASE, TILE_MEMORY_END), so a slice must lie
      // inside both; a span wholly outside tile memory becomes empty and is refused as NoImage.
      span->start = std::max<std::uint64_t>(span->start, TILE_MEMORY_BASE);
      span->end = std::min<std::uint64_t>(span->end, TILE_MEMORY_END);
    }
    if (!span || span->start >= span->end || slice.tile_address < span->start ||
        slice.tile_address + slice.size > span->end) {
      return std::unexpected(Refusal::NoImage);
    }
    // Tile numbers are kept once each, so two slices on one tile count its memory only once in the
    // size check below.
    tiles.insert(slice.tile);
  }
  const std::uint64_t size = host_size(binding);
  // Empty slices hold no byte, so only nonempty ranges take part in the coverage sweep.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
  for (const auto& slice : binding.slices) {
    if (slice.size > 0) {
      held.emplace_back(slice.file_offset, slice.file_offset + slice.size);
    }
  }
  std::ranges::sort(held);
  std::uint64_t held_up_to = 0;
  // Sweeps the ranges in start order, extending the held prefix [0, held_up_to) until one starts
  // past it; e.g. [0,4), [4,8), [10,12) stop at 8, so a host size of 12 is refused as Uncovered.
  for (const auto& [from, to] : held) {
    if (from > held_up_to) {
      break;
    }
    held_up_to = std::max(held_up_to, to);
  }
  if (held_up_to < size) {
    return std::unexpected(Refusal::Uncovered);
  }
  if (size > tiles.size() * std::uint64_t{TILE_MEMORY_SIZE}) {
    return std::unexpected(Refusal::LargerThanTiles);
  }
  // Every slice has passed the checks above, so its tile exists and its range lies in the image.
  // Where slices overlap, the later one's bytes win, and gaps inside the image read 0 through
  // byte_at.
  std::vector<std::uint8_t> bytes(size, 0);
  for (const auto& slice : binding.slices) {
    const auto* tile = first_tile(application, slice.tile);
    for (std::uint64_t index = 0; index < slice.size; ++index) {
      bytes[slice.file_offset + index] = byte_at(*tile, slice.tile_address + index);
    }
  }
  return bytes;
}

// Outputs lie back to back in the run, each host_size bytes long, so this one starts at the sum of
// the earlier sizes; e.g. earlier sizes 8 and 16 put it at 24. position must be below the number
// of outputs. Overflow refuses a sum past 2^64, and Exceeds a range past 2^64 or past the run's
// length.
std::expected<std::vector<std::uint8_t>, Refusal> extract_output(const Application& application, std::size_t position,
                                                                 std::span<const std::uint8_t> run) {
  std::uint64_t base = 0;
  for (std::size_t index = 0; index < position; ++index) {
    const auto size = host_size(application.outputs[index]);
    if (size > U64_MAX - base) {
      return std::unexpected(Refusal::Overflow);
    }
    base += size;
  }
  const auto size = host_size(application.outputs[position]);
  if (size > U64_MAX - base || base + size > run.size()) {
    return std::unexpected(Refusal::Exceeds);
  }
  return std::vector<std::uint8_t>(run.begin() + static_cast<std::ptrdiff_t>(base),
                                   run.begin() + static_cast<std::ptrdiff_t>(base + size));
}

// True when the description contains the refusal's text as a substring. This array and the one in
// refusal_name are indexed by the enum value, so both must follow its order, and at() throws past
// the seventh.
bool describes(Refusal refusal, std::string_view description) {
  static constexpr std::array<std::string_view, 7> TEXTS{"is too large to extract",
                                                         "has a slice on a tile without an image",
                                                         "image",
                                                         "has host bytes that no slice holds",
                                                         "is larger than the memory of its tiles",
                                                         "output binding size overflow",
                                                         "exceeds runtime output"};
  return description.find(TEXTS.at(static_cast<std::size_t>(refusal))) != std::string_view::npos;
}

std::string_view refusal_name(Refusal refusal) {
  static constexpr std::array<std::string_view, 7> NAMES{"too large to extract",
                                                         "no tile",
                                                         "no image",
                                                         "host bytes in no slice",
                                                         "larger than its tiles",
                                                         "output sizes overflow",
                                                         "beyond the run's output"};
  return NAMES.at(static_cast<std::size_t>(refusal));
}

// Keeps the binding's dtype and shape only when the element size times every dimension equals
// byte_count. Otherwise, or for an unknown dtype, the bytes become a flat array of byte_count
// unsigned bytes. E.g. f32 with shape [2,3] and 24 bytes gives "<f4" and [2,3], but with 25 bytes
// gives "|u1" and [25].
NpyForm npy_form(const Binding& binding, std::uint64_t byte_count) {
  // NumPy has no bf16 type, so it is written as raw little-endian 16-bit unsigned; one-byte types
  // use '|' because byte order does not apply to them.
  static constexpr std::array<std::tuple<std::string_view, std::string_view, std::uint64_t>, 13> TYPES{{
      {"f64", "<f8", 8},
      {"f32", "<f4", 4},
      {"f16", "<f2", 2},
      {"bf16", "<u2", 2},
      {"i8", "|i1", 1},
      {"i16", "<i2", 2},
      {"i32", "<i4", 4},
      {"i64", "<i8", 8},
      {"u8", "|u1", 1},
      {"u16", "<u2", 2},
      {"u32", "<u4", 4},
      {"u64", "<u8", 8},
      {"bool", "|b1", 1},
  }};
  for (const auto& [dtype, descr, element] : TYPES) {
    if (dtype != binding.dtype) {
      continue;
    }
    __extension__ using Wide = unsigned __int128;
    Wide bytes = element;
    for (const auto dimension : binding.shape) {
      // The product runs in 128 bits and is clamped at 2^64, which no 64-bit byte_count can equal,
      // so an overflowing shape never matches. An empty shape leaves the element size alone,
      // giving a scalar.
      bytes = std::min<Wide>(bytes * dimension, Wide{U64_MAX} + 1);
    }
    if (bytes == byte_count) {
      return NpyForm{.descr = std::string(descr),
                     .shape = std::vector<std::uint64_t>(binding.shape.begin(), binding.shape.end())};
    }
  }
  return NpyForm{.descr = "|u1", .shape = {byte_count}};
}

// Finds the first output named profile.cycles and places it in the run after the host sizes of the
// earlier outputs. Each profiled tile's last slice must hold steps + 1 counters of 32 bits, so 3
// steps need 16 bytes, and step i runs from counter i to counter i + 1. A missing slice, a wrong
// size, an overflow or a range past the run fails the whole report.
Expected<ProfileReport> profile_report(const Application& application, std::span<const std::uint8_t> run,
                                       std::uint64_t clock_hz) {
  std::uint64_t base = 0;
  const Binding* profile = nullptr;
  for (const auto& output : application.outputs) {
    if (output.name == "profile.cycles") {
      profile = &output;
      break;
    }
    const auto size = host_size(output);
    if (size > U64_MAX - base) {
      return std::unexpected("output binding size overflow");
    }
    base += size;
  }
  if (profile == nullptr) {
    return std::unexpected("application has no cycle profile binding");
  }
  ProfileReport report{.clock_hz = clock_hz, .tiles = {}};
  for (const auto& plan : application.profile_tiles) {
    const RegionSlice* slice = nullptr;
    for (const auto& candidate : profile->slices) {
      if (candidate.tile == plan.physical_tile) {
        slice = &candidate;  // the last one of the tile
      }
    }
    if (slice == nullptr) {
      return std::unexpected(fmt::format("cycle profile has no slice for tile {}", plan.physical_tile));
    }
    const std::uint64_t expected = 4 * (std::uint64_t{plan.steps.size()} + 1);
    if (slice->size != expected) {
      return std::unexpected(fmt::format("cycle profile slice for tile {} has size {}, expected {}", plan.physical_tile,
                                         slice->size, expected));
    }
    if (slice->file_offset > U64_MAX - base) {
      return std::unexpected("profile output offset overflow");
    }
    const std::uint64_t start = base + slice->file_offset;
    if (slice->size > U64_MAX - start) {
      return std::unexpected("profile output range overflow");
    }
    if (start + slice->size > run.size()) {
      return std::unexpected("profile binding exceeds runtime output");
    }
    std::vector<std::uint32_t> cycles;
    // Each counter is built from four bytes, least significant first, whatever the host's byte
    // order.
    for (std::uint64_t at = start; at < start + slice->size; at += 4) {
      cycles.push_back(std::uint32_t{run[at]} | std::uint32_t{run[at + 1]} << 8U | std::uint32_t{run[at + 2]} << 16U |
                       std::uint32_t{run[at + 3]} << 24U);
    }
    TileProfile tile{.physical_tile = plan.physical_tile, .samples = {}};
    for (std::size_t index = 0; index < plan.steps.size(); ++index) {
      tile.samples.push_back(
          CycleSample{.step = plan.steps[index], .start_cycle = cycles[index], .end_cycle = cycles[index + 1]});
    }
    report.tiles.push_back(std::move(tile));
  }
  return report;
}

namespace {

// The counter on the wrapping 32-bit circle from which every other one is
// reached going forward in the fewest cycles: where counters that were
// started together begin, whether or not they wrapped in between. The lowest
// such counter among equals.
std::uint32_t circle_start(const std::vector<std::uint32_t>& counters) {
  // Tries each counter as the start and keeps the one whose farthest forward distance, modulo
  // 2^32, is least. E.g. for 0xFFFFFFF0 and 0x10, the second lies 0x20 ahead of the first but the
  // first lies 0xFFFFFFE0 ahead of the second, so the numerically larger one wins. counters must
  // not be empty, and the work grows with the square of their count.
  std::uint32_t best = counters.front();
  std::uint64_t best_span = U64_MAX;
  for (const auto candidate : counters) {
    std::uint64_t span = 0;
    for (const auto counter : counters) {
      span = std::max<std::uint64_t>(span, std::uint32_t(counter - candidate));
    }
    if (span < best_span || (span == best_span && candidate < best)) {
      best = candidate;
      best_span = span;
    }
  }
  return best;
}

}  // namespace

// Places each tile's samples on one cycle axis, starting each tile at 0 under PerTile. Gaps
// between samples and the samples' own lengths advance the position. A gap that goes backward is
// warned about instead, and a backward step is also listed as a suspect. The axis end is the
// latest tile end.
ProfileTimeline timeline(const ProfileReport& report, TimeOrigin origin, SuspectSteps suspect) {
  ProfileTimeline result{.origin = origin,
                         .origin_counter = 0,
                         .tiles = {},
                         .end = 0,
                         .warnings = {},
                         .suspect_steps = suspect,
                         .suspects = {},
                         .unsynchronised = std::nullopt};
  // Tiles whose counters are all 0 never ran: they take no part in the
  // origin and start at cycle 0.
  const auto never_ran = [](const std::vector<CycleSample>& samples) {
    return !samples.empty() && std::ranges::all_of(samples, [](const CycleSample& sample) {
      return sample.start_cycle == 0 && sample.end_cycle == 0;
    });
  };
  std::vector<std::uint32_t> firsts;
  for (const auto& tile : report.tiles) {
    if (!tile.samples.empty() && !never_ran(tile.samples)) {
      firsts.push_back(tile.samples.front().start_cycle);
    }
  }
  if (!firsts.empty()) {
    // Under PerTile the origin counter is only recorded, as the first running tile's first
    // counter; it moves no position.
    result.origin_counter = origin == TimeOrigin::PerTile ? firsts.front() : circle_start(firsts);
  }
  const auto backward = [](std::uint32_t difference) { return difference > HALF_RANGE; };
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& samples = report.tiles[index].samples;
    const auto warn = [&](ProfileWarningKind kind, std::size_t first, std::size_t last, std::uint32_t from,
                          std::uint32_t to) {
      result.warnings.push_back(ProfileWarning{.kind = kind,
                                               .tile_index = index,
                                               .physical_tile = report.tiles[index].physical_tile,
                                               .first_sample = first,
                                               .last_sample = last,
                                               .from_counter = from,
                                               .to_counter = to});
    };
    TileTimeline tile{.physical_tile = report.tiles[index].physical_tile, .starts = {}, .ends = {}, .end = 0};
    const bool all_zero = never_ran(samples);
    std::uint64_t position = 0;
    if (origin == TimeOrigin::Shared && !samples.empty() && !all_zero) {
      // The tile's offset is its first counter's forward distance from the origin modulo 2^32;
      // e.g. origin 0xFFFFFFF0 and first counter 0x10 give 0x20.
      position = static_cast<std::uint32_t>(samples.front().start_cycle - result.origin_counter);
    }
    if (all_zero) {
      // never_ran needs at least one sample, so size() - 1 cannot wrap. Such a tile gets only this
      // warning, since its samples skip the checks below.
      warn(ProfileWarningKind::AllZero, 0, samples.size() - 1, 0, 0);
    }
    for (std::size_t sample = 0; sample < samples.size(); ++sample) {
      const auto& current = samples[sample];
      if (sample > 0) {
        // A backward gap, e.g. a previous end of 100 and a start of 90, is warned about and adds
        // nothing, so the tile does not jump almost 2^32 cycles ahead.
        const std::uint32_t gap = current.start_cycle - samples[sample - 1].end_cycle;
        if (backward(gap)) {
          warn(ProfileWarningKind::Backward, sample, sample, samples[sample - 1].end_cycle, current.start_cycle);
        } else {
          position += gap;
        }
      }
      tile.starts.push_back(position);
      const std::uint32_t cycles = current.end_cycle - current.start_cycle;
      if (backward(cycles)) {
        result.suspects.push_back(SamplePosition{.tile_index = index, .sample = sample});
      }
      // A backward step keeps its full wrapped length in the layout, except under LeaveOut, where
      // it takes no room.
      position += backward(cycles) && suspect == SuspectSteps::LeaveOut ? 0 : cycles;
      tile.ends.push_back(position);
      if (all_zero) {
        continue;
      }
      if (backward(cycles)) {
        warn(ProfileWarningKind::Backward, sample, sample, current.start_cycle, current.end_cycle);
      }
      const auto zero_at = [&](std::size_t at, std::uint32_t counter) {
        return samples[at].start_cycle == counter && samples[at].end_cycle == counter;
      };
      // A run of zero-length samples at one counter value is warned about once, at its first
      // sample, and the warning spans the whole run. E.g. (5,5), (5,5), (5,9) warn for samples 0
      // to 1 at counter 5. Sample 1 starts no new run, because sample 0 is zero at the same
      // counter.
      const bool run_starts = cycles == 0 && (sample == 0 || !zero_at(sample - 1, current.start_cycle));
      if (run_starts) {
        std::size_t last = sample;
        while (last + 1 < samples.size() && zero_at(last + 1, current.start_cycle)) {
          ++last;
        }
        warn(ProfileWarningKind::ZeroLength, sample, last, current.start_cycle, current.start_cycle);
      }
    }
    tile.end = position;
    result.end = std::max(result.end, tile.end);
    result.tiles.push_back(std::move(tile));
  }
  // Tiles not started together: the first counters, read from where they
  // spread least, span more than any tile runs. Tiles whose counters are all
  // 0 take no part.
  std::vector<std::size_t> started;
  std::vector<std::uint32_t> started_at;
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& samples = report.tiles[index].samples;
    if (std::ranges::any_of(samples, [](const CycleSample& sample) {
          return sample.start_cycle != 0 || sample.end_cycle != 0;
        })) {
      started.push_back(index);
      started_at.push_back(samples.front().start_cycle);
    }
  }
  if (started.size() >= 2) {
    // earliest is where the first counters spread least. longest_run is the longest stretch any
    // started tile covers on the axis, from its first start to its end.
    const std::uint32_t earliest = circle_start(started_at);
    UnsynchronisedTiles tiles{.first_tile_index = 0, .last_tile_index = 0, .spread = 0, .longest_run = 0};
    for (std::size_t at = 0; at < started.size(); ++at) {
      const auto& laid = result.tiles[started[at]];
      tiles.longest_run = std::max(tiles.longest_run, laid.end - laid.starts.front());
    }
    // The first tile is the first to hold the earliest counter, the last the
    // first to hold the farthest one.
    const auto offset = [&](std::size_t at) { return std::uint32_t(started_at[at] - earliest); };
    // Walking from the end lets the lowest index win both choices. E.g. first counters 1000 and
    // 50000 with runs of 2000 cycles give a spread of 49000, more than 2000, so the tiles are
    // reported as unsynchronised.
    for (std::size_t at = started.size(); at-- > 0;) {
      if (offset(at) == 0) {
        tiles.first_tile_index = started[at];
      }
      if (offset(at) != 0 && offset(at) >= tiles.spread) {
        tiles.spread = offset(at);
        tiles.last_tile_index = started[at];
      }
    }
    if (tiles.spread > tiles.longest_run) {
      result.unsynchronised = tiles;
    }
  }
  return result;
}

namespace {

// Names in natural order: each run of digits written as '0', its length
// without leading zeros in ten digits and those digits, so that byte order
// of the keys is number order of the runs ("op2" before "op10").
std::string natural_key(const std::string& name) {
  // E.g. "op10" becomes "op", "0", "0000000002", "10", while "op2" carries the length
  // "0000000001", so op2 sorts first. "op007" and "op7" get the same key, and a run of only zeros
  // has length 0 and no digits.
  std::string key;
  for (std::size_t at = 0; at < name.size();) {
    if (name[at] < '0' || name[at] > '9') {
      key += name[at++];
      continue;
    }
    const auto end = std::min(name.find_first_not_of("0123456789", at), name.size());
    const auto first = std::min(name.find_first_not_of('0', at), end);
    key += fmt::format("0{:010}{}", end - first, name.substr(first, end - first));
    at = end;
  }
  return key;
}

}  // namespace

// When two keys tie, as for "op007" and "op7", the plain byte order of the names decides, so
// different names never compare equal.
bool natural_less(const std::string& a, const std::string& b) {
  return std::pair{natural_key(a), a} < std::pair{natural_key(b), b};
}

// Adds each tile's counted steps into tile loads, totals, groups per kind, operation and kernel,
// and a balance of work across tiles. laid_out must be the timeline of this very report, because
// its tiles and warnings are matched by tile position.
ProfileSummary summary(const ProfileReport& report, const ProfileTimeline& laid_out) {
  ProfileSummary result{.clock_hz = report.clock_hz,
                        .origin = laid_out.origin,
                        .tiles = report.tiles.size(),
                        .tiles_profiled = 0,
                        .steps = 0,
                        .total_cycles = 0,
                        .busy_cycles = 0,
                        .work_cycles = 0,
                        .wait_cycles = 0,
                        .elapsed_cycles = laid_out.end,
                        .suspect_steps = laid_out.suspects.size(),
                        .suspect = laid_out.suspect_steps,
                        .by_kind = {},
                        .by_operation = {},
                        .by_kernel = {},
                        .by_tile = {},
                        .by_phase = {},
                        .balance = {},
                        .notes = timeline_notes(report, laid_out),
                        .warnings = laid_out.warnings};
  std::map<std::string, StepGroup> kinds;
  std::map<std::string, StepGroup> operations;
  std::map<std::string, StepGroup> kernels;
  const auto add = [](std::map<std::string, StepGroup>& groups, const std::string& name, std::uint64_t cycles) {
    auto& group =
        groups.try_emplace(name, StepGroup{.name = name, .steps = 0, .cycles = 0, .max_cycles = 0}).first->second;
    ++group.steps;
    group.cycles += cycles;
    group.max_cycles = std::max(group.max_cycles, cycles);
  };
  std::vector<std::uint64_t> work;
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& tile = report.tiles[index];
    const auto& placed = laid_out.tiles[index];
    TileLoad load{.physical_tile = tile.physical_tile,
                  .steps = 0,
                  .cycles = 0,
                  .busy_cycles = 0,
                  .work_cycles = 0,
                  .wait_cycles = 0,
                  .max_cycles = 0,
                  .start = placed.starts.empty() ? placed.end : placed.starts.front(),
                  .end = placed.end,
                  .warnings = 0};
    // A tile that never ran (every counter 0) counts for no figure.
    const bool ran = std::ranges::any_of(tile.samples, [](const CycleSample& sample) {
      return sample.start_cycle != 0 || sample.end_cycle != 0;
    });
    for (const auto& sample : tile.samples) {
      // Lengths come from the raw counters modulo 2^32, not from the laid-out positions, so
      // backward gaps never count. A backward step counts its wrapped length unless LeaveOut drops
      // it, using the same threshold as timeline.
      const std::uint64_t cycles = static_cast<std::uint32_t>(sample.end_cycle - sample.start_cycle);
      if (!ran || (cycles > HALF_RANGE && laid_out.suspect_steps == SuspectSteps::LeaveOut)) {
        continue;
      }
      ++load.steps;
      load.cycles += cycles;
      // Busy covers every kind but Idle. Wait covers Synchronization and Idle, and work covers the
      // rest, so work plus wait equals the tile's cycles.
      load.busy_cycles += sample.step.kind == ProfileStepKind::Idle ? 0 : cycles;
      const bool waits =
          sample.step.kind == ProfileStepKind::Synchronization || sample.step.kind == ProfileStepKind::Idle;
      (waits ? load.wait_cycles : load.work_cycles) += cycles;
      load.max_cycles = std::max(load.max_cycles, cycles);
      add(kinds, std::string(kind_name(sample.step.kind)), cycles);
      add(operations, sample.step.operation, cycles);
      add(kernels, sample.step.kernel, cycles);
    }
    for (const auto& warning : laid_out.warnings) {
      load.warnings += warning.tile_index == index ? 1U : 0U;
    }
    // Every tile with samples counts as profiled, even one whose counters are all 0 and so adds no
    // step.
    result.tiles_profiled += tile.samples.empty() ? 0U : 1U;
    result.steps += load.steps;  // the steps counted, as the tiles count them
    result.total_cycles += load.cycles;
    result.busy_cycles += load.busy_cycles;
    result.work_cycles += load.work_cycles;
    result.wait_cycles += load.wait_cycles;
    // Only tiles with a counted step enter the balance, so tiles with no counted step do not pull
    // the minimum down to 0.
    if (load.steps > 0) {
      work.push_back(load.work_cycles);
    }
    result.by_tile.push_back(load);
  }
  // Decreasing cycles, then name.
  const auto ranked = [](const std::map<std::string, StepGroup>& groups) {
    std::vector<StepGroup> list;
    for (const auto& [name, group] : groups) {
      list.push_back(group);
    }
    // Groups with equal cycles fall back to natural name order, e.g. op2 before op10.
    std::ranges::sort(list, [](const StepGroup& a, const StepGroup& b) {
      if (a.cycles != b.cycles) {
        return a.cycles > b.cycles;
      }
      return natural_less(a.name, b.name);
    });
    return list;
  };
  result.by_kind = ranked(kinds);
  result.by_operation = ranked(operations);
  result.by_kernel = ranked(kernels);
  // For an even count the median is the lower middle: work {10, 20, 30, 40} gives median 20, mean
  // 25 and imbalance 40 / 25 = 1.6. A mean of 0 gives imbalance 0 rather than dividing by it.
  if (!work.empty()) {
    std::ranges::sort(work);
    long double sum = 0;
    for (const auto cycles : work) {
      sum += static_cast<long double>(cycles);
    }
    const auto mean = static_cast<double>(sum / static_cast<long double>(work.size()));
    result.balance = LoadBalance{.min_work = work.front(),
                                 .median_work = work[(work.size() - 1) / 2],
                                 .max_work = work.back(),
                                 .mean_work = mean,
                                 .imbalance = mean > 0 ? static_cast<double>(work.back()) / mean : 0};
  } else {
    result.balance = LoadBalance{.min_work = 0, .median_work = 0, .max_work = 0, .mean_work = 0, .imbalance = 0};
  }
  return result;
}

// Each note from timeline_notes becomes an event on track 0 at time 0. After that, each tile gets
// one event per sample on its own track, followed by that tile's warning markers. Times are
// converted to nanoseconds from the laid-out positions.
Expected<Trace> trace(const ProfileReport& report, const ProfileTimeline& laid_out) {
  if (report.clock_hz == 0) {
    return std::unexpected("profile report has clock rate 0, so cycles have no duration");
  }
  Trace result;
  const auto ns = [&](std::uint64_t cycles) { return nanoseconds(cycles, report.clock_hz); };
  for (const auto& note : timeline_notes(report, laid_out)) {
    result.events.push_back(
        TraceEvent{.track = 0, .name = note, .category = "warning", .start_ns = 0, .duration_ns = std::nullopt});
  }
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& samples = report.tiles[index].samples;
    const auto& starts = laid_out.tiles[index].starts;
    for (std::size_t sample = 0; sample < samples.size(); ++sample) {
      const auto& step = samples[sample].step;
      const std::uint32_t cycles = samples[sample].end_cycle - samples[sample].start_cycle;
      const bool left_out = cycles > HALF_RANGE && laid_out.suspect_steps == SuspectSteps::LeaveOut;
      // Duration is ns(end) - ns(start), so rounding happens at both ends and consecutive events
      // on a track meet exactly. E.g. at 3 GHz, a 1-cycle step starting at cycle 1 spans 0 ns. A
      // step left out under LeaveOut gets zero duration.
      const std::uint64_t end = starts[sample] + (left_out ? 0 : cycles);
      result.events.push_back(
          TraceEvent{.track = index,
                     .name = step.operation.empty() ? std::string(kind_name(step.kind)) : step.operation,
                     .category = std::string(kind_name(step.kind)),
                     .start_ns = ns(starts[sample]),
                     .duration_ns = ns(end) - ns(starts[sample])});
      // Exchange activities are counted for every sample, including left-out ones.
      result.activities += step.exchange_activities.size();
    }
    for (const auto& warning : laid_out.warnings) {
      if (warning.tile_index == index) {
        // Each warning of the tile is marked at the start of its first sample, with no duration.
        result.events.push_back(TraceEvent{.track = index,
                                           .name = warning.message(report),
                                           .category = "warning",
                                           .start_ns = ns(starts[warning.first_sample]),
                                           .duration_ns = std::nullopt});
      }
    }
  }
  return result;
}

// Inspects the description and returns each finding as a kind, a path such as /inputs/0/dtype, and
// the path of the earlier element for duplicates and overlaps, else empty. Findings come in a
// fixed order: binding dtypes and sizes, tile addresses, duplicate names, overlapping slices,
// profile slices, then weight slices.
std::vector<ExpectedWarning> warnings(const Application& application) {
  static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 13> ELEMENTS{{
      {"f64", 8},
      {"f32", 4},
      {"f16", 2},
      {"bf16", 2},
      {"i8", 1},
      {"i16", 2},
      {"i32", 4},
      {"i64", 8},
      {"u8", 1},
      {"u16", 2},
      {"u32", 4},
      {"u64", 8},
      {"bool", 1},
  }};
  std::vector<ExpectedWarning> found;
  // The three binding lists, in the order both the findings and their paths use.
  const std::array<std::pair<std::string_view, const std::vector<Binding>*>, 3> lists{
      {{"inputs", &application.inputs}, {"outputs", &application.outputs}, {"weights", &application.weights}}};
  for (const auto& [list, bindings] : lists) {
    for (std::size_t position = 0; position < bindings->size(); ++position) {
      const auto& binding = (*bindings)[position];
      const auto path = fmt::format("/{}/{}", list, position);
      const auto element = std::ranges::find(ELEMENTS, std::string_view(binding.dtype),
                                             &std::pair<std::string_view, std::uint64_t>::first);
      // An unknown dtype skips the size check, because there is no element size to multiply.
      if (element == ELEMENTS.end()) {
        found.push_back({WarningKind::UnknownDtype, path + "/dtype", ""});
        continue;
      }
      __extension__ using Wide = unsigned __int128;
      Wide bytes = element->second;
      for (const auto dimension : binding.shape) {
        // Clamped at 2^64 as in npy_form; host_size saturates at U64_MAX, below that value, so an
        // overflowing shape always mismatches.
        bytes = std::min<Wide>(bytes * dimension, Wide{U64_MAX} + 1);
      }
      if (bytes != host_size(binding)) {
        found.push_back({WarningKind::ShapeSizeMismatch, path + "/shape", ""});
      }
    }
  }
  for (std::size_t position = 0; position < application.tiles.size(); ++position) {
    const auto& tile = application.tiles[position];
    for (const auto& [field, address] :
         {std::pair{"entry_point", tile.entry_point}, std::pair{"command_address", tile.command_address}}) {
      const auto path = fmt::format("/tiles/{}/{}", position, field);
      // An address outside tile memory is reported as that alone. Only addresses inside tile
      // memory are checked against the segments, where memory_size tails count as covered.
      if (address < TILE_MEMORY_BASE || address >= TILE_MEMORY_END) {
        found.push_back({WarningKind::AddressOutsideTileMemory, path, ""});
      } else if (!covered(tile, address)) {
        found.push_back({WarningKind::AddressOutsideSegments, path, ""});
      }
    }
  }
  // Each element whose name matches an earlier one is reported once, against the earliest match.
  // E.g. names a, b, a, a report positions 2 and 3, both against 0.
  const auto repeated_names = [&](const auto& elements, std::string_view list, WarningKind kind) {
    for (std::size_t position = 0; position < elements.size(); ++position) {
      for (std::size_t first = 0; first < position; ++first) {
        if (elements[first].name == elements[position].name) {
          found.push_back({kind, fmt::format("/{}/{}/name", list, position), fmt::format("/{}/{}", list, first)});
          break;
        }
      }
    }
  };
  repeated_names(application.entry_points, "entry_points", WarningKind::DuplicateEntryPointName);
  repeated_names(application.debug_symbols, "debug_symbols", WarningKind::DuplicateDebugSymbolName);

  // Every pair of slices that share tile memory, at the later one.
  struct Placed {
    std::uint32_t tile;
    std::uint64_t start;
    std::uint64_t end;
    std::string path;
  };
  std::vector<Placed> placed;
  for (const auto& [list, bindings] : lists) {
    for (std::size_t position = 0; position < bindings->size(); ++position) {
      const auto& slices = (*bindings)[position].slices;
      for (std::size_t slice = 0; slice < slices.size(); ++slice) {
        const auto& s = slices[slice];
        // Empty slices, and slices ending past the 32-bit tile address space, are left out of the
        // overlap check.
        if (s.size > 0 && s.tile_address + s.size <= std::uint64_t{1} << 32U) {
          placed.push_back({s.tile, s.tile_address, s.tile_address + s.size,
                            fmt::format("/{}/{}/slices/{}", list, position, slice)});
        }
      }
    }
  }
  // Each overlapping pair of half-open ranges on one tile is reported once, at the later slice,
  // with the earlier slice as its partner. A slice that overlaps two earlier ones therefore yields
  // two findings, and the order runs through inputs, outputs, then weights.
  for (std::size_t later = 0; later < placed.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const auto& a = placed[earlier];
      const auto& b = placed[later];
      if (a.tile == b.tile && a.start < b.end && b.start < a.end) {
        found.push_back({WarningKind::OverlappingBindingSlices, b.path, a.path});
      }
    }
  }

  // Takes the first output named profile.cycles, as profile_report does. Each plan is held to the
  // rule that function reads by: the tile's last slice must hold steps + 1 counters of 4 bytes.
  const auto profile = std::ranges::find(application.outputs, std::string("profile.cycles"), &Binding::name);
  if (profile != application.outputs.end()) {
    const auto binding = profile - application.outputs.begin();
    for (std::size_t position = 0; position < application.profile_tiles.size(); ++position) {
      const auto& plan = application.profile_tiles[position];
      std::optional<std::size_t> slice;
      for (std::size_t index = 0; index < profile->slices.size(); ++index) {
        if (profile->slices[index].tile == plan.physical_tile) {
          slice = index;
        }
      }
      if (!slice) {
        found.push_back({WarningKind::ProfileSliceMismatch, fmt::format("/profile_tiles/{}", position), ""});
      } else if (profile->slices[*slice].size != 4 * (std::uint64_t{plan.steps.size()} + 1)) {
        found.push_back(
            {WarningKind::ProfileSliceMismatch, fmt::format("/outputs/{}/slices/{}/size", binding, *slice), ""});
      }
    }
  }

  // A weight slice's bytes from its start on, each in some segment of a tile
  // with its number: step from segment to segment that holds the next byte.
  for (std::size_t position = 0; position < application.weights.size(); ++position) {
    const auto& slices = application.weights[position].slices;
    for (std::size_t index = 0; index < slices.size(); ++index) {
      const auto& s = slices[index];
      const std::uint64_t end = std::uint64_t{s.tile_address} + s.size;
      const bool on_a_tile =
          std::ranges::any_of(application.tiles, [&](const auto& t) { return t.physical_tile == s.tile; });
      // Empty slices, slices reaching 2^32, and slices whose tile number has no tile are not
      // checked.
      if (s.size == 0 || end >= std::uint64_t{1} << 32U || !on_a_tile) {
        continue;
      }
      // next starts at the slice start. Any segment of a tile with the slice's number that holds
      // next moves it to that segment's end. The walk stops once next passes the slice end or no
      // segment holds it. E.g. segments [0x100,0x180) and [0x180,0x200) cover a slice
      // [0x140,0x1c0), but a hole at 0x180 leaves next there and warns.
      std::uint64_t next = s.tile_address;
      for (bool advanced = true; advanced && next < end;) {
        advanced = false;
        for (const auto& t : application.tiles) {
          for (const auto& segment : t.segments) {
            // Segments reaching past 2^32 are ignored, matching the limit placed on slices above.
            const std::uint64_t segment_end = std::uint64_t{segment.address} + segment.memory_size;
            if (t.physical_tile == s.tile && segment_end < std::uint64_t{1} << 32U && segment.address <= next &&
                next < segment_end) {
              next = segment_end;
              advanced = true;
            }
          }
        }
      }
      if (next < end) {
        found.push_back(
            {WarningKind::UninitialisedWeightSlice, fmt::format("/weights/{}/slices/{}", position, index), ""});
      }
    }
  }
  return found;
}

// Returns nothing for valid UTF-8. Otherwise valid_up_to is the offset of the first bad sequence
// and error_len its length in bytes, or empty when the text ends inside a sequence that was valid
// so far. E.g. "a\xe2\x82" gives 1 and empty, and "\xe2\x28" gives 0 and 1.
std::optional<Utf8Error> utf8_error(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[start]);
    std::size_t width = 1;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xbf;
    if (lead < 0x80) {
      ++start;
      continue;
    }
    // Leads 0xc0 and 0xc1 could only begin overlong two-byte forms, so they fall to the error
    // branch with error_len 1. So do continuation bytes 0x80 to 0xbf and 0xf5 and above.
    if (lead >= 0xc2 && lead <= 0xdf) {
      width = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      width = 3;
      // The second byte's range shuts out overlong forms after 0xe0 and 0xf0, UTF-16 surrogates
      // after 0xed, and code points above U+10FFFF after 0xf4.
      second_low = lead == 0xe0 ? 0xa0 : 0x80;
      second_high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      width = 4;
      second_low = lead == 0xf0 ? 0x90 : 0x80;
      second_high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
      return Utf8Error{.valid_up_to = start, .error_len = 1};
    }
    for (std::size_t offset = 1; offset < width; ++offset) {
      if (start + offset == text.size()) {
        return Utf8Error{.valid_up_to = start, .error_len = std::nullopt};
      }
      const auto byte = static_cast<std::uint8_t>(text[start + offset]);
      // A bad byte at offset k makes the first k bytes the invalid sequence, so error_len is k; a
      // bad second byte gives 1.
      if (byte < (offset == 1 ? second_low : 0x80) || byte > (offset == 1 ? second_high : 0xbf)) {
        return Utf8Error{.valid_up_to = start, .error_len = offset};
      }
    }
    start += width;
  }
  return std::nullopt;
}

}  // namespace zor::property::reference

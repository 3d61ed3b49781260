// The Trace Event Format form of a profile report.
#include <zor/package/chrome_trace.hpp>
#include <zor/package/fields.hpp>

#include "profile/json_fields.hpp"
#include "profile/profile_views.hpp"
#include "base/text_output.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace zor {
namespace {

// The whole device is one process.
constexpr std::uint64_t DEVICE_PROCESS = 1;
// A 32-bit counter difference above this is read as negative, that is, as a point before the
// reference. For example, 0xFFFFFF9C stands for 100 cycles before.
constexpr std::uint32_t HALF_COUNTER_RANGE = std::numeric_limits<std::uint32_t>::max() / 2;

// An exchange activity placed on the timeline.
struct PlacedActivity {
  // Timeline cycles: the step's laid-out start plus the activity's counter offset. This is not the
  // activity's raw counter value.
  std::uint64_t start;
  std::uint64_t end;
  // Points into the report's step, so the report must outlive every PlacedActivity.
  const ProfileExchangeActivity* activity;
};

// Exchange activities of one tile that do not nest in their step, spread
// over as few tracks as keep them from overlapping.
class ExchangeTracks {
 public:
  void add(PlacedActivity placed) { activities_.push_back(placed); }

  // Per activity, in start order, its track number from 0.
  std::vector<std::pair<PlacedActivity, std::size_t>> assign() {
    // Sorts by start and puts the longer activity first when starts tie. Each activity then goes
    // to the lowest-numbered track that is already free.
    std::ranges::sort(activities_, [](const PlacedActivity& a, const PlacedActivity& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::vector<std::uint64_t> track_ends;
    std::vector<std::pair<PlacedActivity, std::size_t>> assigned;
    assigned.reserve(activities_.size());
    for (const auto& placed : activities_) {
      // Uses first fit. A track is free once its last end is at or before this start, so
      // activities that only touch can share a track. For example, [0,10), [5,8) and [10,12) land
      // on tracks 0, 1 and 0.
      auto free = std::ranges::find_if(track_ends, [&](std::uint64_t end) { return end <= placed.start; });
      if (free == track_ends.end()) {
        track_ends.push_back(placed.end);
        // A new track takes the next number. Tracks therefore first appear in increasing order,
        // which exchange_tracks relies on to write each track's metadata once.
        assigned.emplace_back(placed, track_ends.size() - 1);
      } else {
        *free = placed.end;
        assigned.emplace_back(placed, static_cast<std::size_t>(free - track_ends.begin()));
      }
    }
    return assigned;
  }

 private:
  std::vector<PlacedActivity> activities_;
};

// Writes one JSON object with a traceEvents array. Every event after the first is prefixed with
// ",\n", so the process_name event must be written first.
class TraceWriter {
 public:
  TraceWriter(const ProfileReport& report, const ProfileTimeline& timeline, TextOutput& out)
      : report_(report), timeline_(timeline), out_(out) {}

  void write() {
    out_.text("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n");
    out_.format("{{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":{},\"args\":{{\"name\":", DEVICE_PROCESS);
    out_.json_string(fmt::format("Zor device ({} tiles, {} Hz, {} time origin)", report_.tiles.size(),
                                 report_.clock_hz, time_origin_name(timeline_.origin)));
    out_.text("}}");
    for (const auto& note : timeline_notes(report_, timeline_)) {
      out_.text(",\n{\"name\":");
      out_.json_string(note);
      out_.format(",\"cat\":\"warning\",\"ph\":\"i\",\"s\":\"g\",\"pid\":{},\"ts\":0}}", DEVICE_PROCESS);
    }
    // One iterator walks the warnings across all tiles. A warning is written only while its
    // tile_index equals the tile being written, so the walk follows report order.
    auto warning = timeline_.warnings.begin();
    for (std::size_t index = 0; index < report_.tiles.size(); ++index) {
      thread_metadata(tile_track(index, 0), index, fmt::format("tile {}", report_.tiles[index].physical_tile));
      // Collects the activities that do not nest in their step. tile_samples fills it, and
      // exchange_tracks writes it out after the tile's steps and warnings.
      ExchangeTracks outside;
      tile_samples(index, outside);
      for (; warning != timeline_.warnings.end() && warning->tile_index == index; ++warning) {
        instant_warning(*warning);
      }
      exchange_tracks(index, outside);
    }
    out_.text("\n]}\n");
  }

 private:
  // Tracks are numbered by report position, so tiles that share a number
  // still get tracks of their own; exchange tracks follow in the upper bits.
  static std::uint64_t tile_track(std::size_t tile_index, std::size_t exchange_track) {
    // The low 32 bits hold the report position and the upper bits hold the exchange track. Track 0
    // is the step track, and exchange tracks are passed as track + 1. For example, tile 3's first
    // exchange track is 1<<32 | 3.
    return std::uint64_t{exchange_track} << 32U | tile_index;
  }

  // Gives every track of a tile the same sort_index, so the tile's exchange tracks sort next to
  // its step track.
  void thread_metadata(std::uint64_t track, std::size_t tile_index, const std::string& name) {
    out_.format(",\n{{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":{},\"tid\":{},\"args\":{{\"name\":", DEVICE_PROCESS,
                track);
    out_.json_string(name);
    out_.format(
        "}}}},\n{{\"name\":\"thread_sort_index\",\"ph\":\"M\",\"pid\":{},\"tid\":{},\"args\":{{\"sort_index\":{}}}}}",
        DEVICE_PROCESS, track, tile_index);
  }

  // Microseconds with nanosecond digits.
  void microseconds(std::uint64_t nanoseconds) {
    // Always writes three fraction digits. For example, 1234567 ns becomes "1234.567", and 5 ns
    // becomes "0.005".
    out_.number(nanoseconds / 1000);
    const auto fraction = static_cast<unsigned>(nanoseconds % 1000);
    const std::array<char, 4> digits{'.', static_cast<char>('0' + fraction / 100),
                                     static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10)};
    out_.text({digits.data(), digits.size()});
  }

  void timestamp(std::uint64_t cycles) {
    out_.text(",\"ts\":");
    microseconds(cycles_to_nanoseconds(cycles, report_.clock_hz));
  }

  // The duration is the converted end minus the converted start, so ts plus dur equals the end's
  // own converted time. The end must not lie before the start.
  void span(std::uint64_t start, std::uint64_t end) {
    const auto start_ns = cycles_to_nanoseconds(start, report_.clock_hz);
    out_.text(",\"ts\":");
    microseconds(start_ns);
    out_.text(",\"dur\":");
    microseconds(cycles_to_nanoseconds(end, report_.clock_hz) - start_ns);
  }

  void track(std::uint64_t tid) {
    out_.text(",\"pid\":");
    out_.number(DEVICE_PROCESS);
    out_.text(",\"tid\":");
    out_.number(tid);
  }

  // The step's fields that name and category do not already show; lists
  // and counts only when they hold something.
  void step_arguments(const CycleSample& sample) {
    const auto& step = sample.step;
    const auto field = [&](std::string_view key, std::uint64_t value) {
      out_.text(key);
      out_.number(value);
    };
    // The key text also opens the args object.
    field(",\"args\":{\"local_index\":", step.local_index);
    field(",\"phase\":", step.phase);
    field(",\"epoch\":", step.epoch);
    out_.text(",\"kernel\":");
    out_.json_string(step.kernel);
    if (!step.metadata.empty()) {
      out_.text(",\"metadata\":");
      json_fields::write(out_, step.metadata);
    }
    if (!step.exchange_activities.empty()) {
      out_.text(",\"exchange_activities\":");
      json_fields::write(out_, step.exchange_activities);
    }
    if (step.exchange_event_cycles != 0) {
      field(",\"exchange_event_cycles\":", step.exchange_event_cycles);
    }
    field(",\"start_cycle\":", sample.start_cycle);
    field(",\"end_cycle\":", sample.end_cycle);
    field(",\"cycles\":", sample_cycles(sample));
    if (sample_suspect(sample)) {
      out_.text(",\"suspect\":true");
    }
    // Closes both the args object and the event object.
    out_.text("}}");
  }

  // Writes one complete event per sample on the tile's step track. Its span comes from the
  // timeline's laid-out start and end, not from the sample's own cycles. The activities nested in
  // that step follow it on the same track.
  void tile_samples(std::size_t tile_index, ExchangeTracks& outside) {
    const auto& tile = report_.tiles[tile_index];
    const auto& laid_out = timeline_.tiles[tile_index];
    // Reused for every sample; place_activities clears it each time.
    std::vector<PlacedActivity> inside;
    for (std::size_t index = 0; index < tile.samples.size(); ++index) {
      const auto& sample = tile.samples[index];
      const std::uint64_t start = laid_out.starts[index];
      const std::uint64_t end = laid_out.ends[index];
      const auto kind = fields::enumerator_name(sample.step.kind);
      out_.text(",\n{\"name\":");
      out_.json_string(sample.step.operation.empty() ? kind : std::string_view(sample.step.operation));
      out_.text(",\"cat\":");
      out_.json_string(kind);
      out_.text(",\"ph\":\"X\"");
      track(tile_track(tile_index, 0));
      span(start, end);
      step_arguments(sample);
      // Passes the laid-out length, so nesting is judged against the step as drawn.
      place_activities(sample, start, end - start, inside, outside);
      for (const auto& placed : inside) {
        activity_event(placed, tile_track(tile_index, 0));
      }
    }
  }

  // Splits the sample's activities into those nested in the step (in start
  // order, each either disjoint from or inside the ones before) and the rest.
  static void place_activities(const CycleSample& sample, std::uint64_t step_start, std::uint64_t cycles,
                               std::vector<PlacedActivity>& inside, ExchangeTracks& outside) {
    inside.clear();
    std::vector<PlacedActivity> candidates;
    for (const auto& activity : sample.step.exchange_activities) {
      // Both differences are taken modulo 2^32, so offsets and lengths that wrapped are caught by
      // the half-range tests below.
      const std::uint32_t offset = activity.start_cycle - sample.start_cycle;
      const std::uint32_t length = activity.end_cycle - activity.start_cycle;
      // An end that lies before its start gives a huge length. For example, start 100 and end 90
      // give 2^32 - 10.
      if (length > HALF_COUNTER_RANGE) {
        // Ends before it starts: shown as an instant where it starts.
        outside.add(outside_placement(step_start, offset, 0, activity));
      } else if (std::uint64_t{offset} + length <= cycles) {
        candidates.push_back({step_start + offset, step_start + offset + length, &activity});
      } else {
        outside.add(outside_placement(step_start, offset, length, activity));
      }
    }
    // Puts the longer activity first when starts tie, so an enclosing activity is processed before
    // the ones it contains.
    std::ranges::sort(candidates, [](const PlacedActivity& a, const PlacedActivity& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    // Keeps a stack of the ends of still-open nested activities, with the innermost on top.
    std::vector<std::uint64_t> open_ends;
    for (const auto& candidate : candidates) {
      while (!open_ends.empty() && open_ends.back() <= candidate.start) {
        open_ends.pop_back();
      }
      // An activity that starts inside the innermost open one but ends after it would cross that
      // boundary, so it goes to the exchange tracks. For example, with A [0,10) and B [2,5) open,
      // C [4,12) goes outside.
      if (!open_ends.empty() && candidate.end > open_ends.back()) {
        outside.add(candidate);
        continue;
      }
      open_ends.push_back(candidate.end);
      inside.push_back(candidate);
    }
  }

  // An activity outside its step lies at its counter distance from the
  // step's start, read as signed, and not before the origin.
  static PlacedActivity outside_placement(std::uint64_t step_start, std::uint32_t offset, std::uint32_t length,
                                          const ProfileExchangeActivity& activity) {
    std::uint64_t start = step_start + offset;
    // For example, offset 2^32 - 100 gives before = 100, so the activity starts 100 cycles ahead
    // of the step. The start is clamped to 0 when the step begins earlier than that.
    if (offset > HALF_COUNTER_RANGE) {
      const std::uint64_t before = std::uint64_t{1} + ~offset;  // 2^32 - offset, the distance before the step
      start = step_start > before ? step_start - before : 0;
    }
    return {start, start + length, &activity};
  }

  void activity_event(const PlacedActivity& placed, std::uint64_t tid) {
    out_.text(",\n{\"name\":");
    out_.json_string(fields::enumerator_name(placed.activity->kind));
    out_.text(",\"cat\":\"exchange\",\"ph\":\"X\"");
    track(tid);
    span(placed.start, placed.end);
    // args keep the raw counter cycles, while ts and dur show the placed position.
    out_.format(",\"args\":{{\"start_cycle\":{},\"end_cycle\":{}}}}}", placed.activity->start_cycle,
                placed.activity->end_cycle);
  }

  // Writes each exchange track's metadata just before that track's first event. Track 0 is named
  // "tile N exchange" and later tracks "tile N exchange 2" and so on. The tids are offset by one
  // so they do not collide with the step track.
  void exchange_tracks(std::size_t tile_index, ExchangeTracks& outside) {
    const auto assigned = outside.assign();
    std::size_t tracks = 0;
    for (const auto& [placed, track] : assigned) {
      if (track == tracks) {
        const auto physical_tile = report_.tiles[tile_index].physical_tile;
        thread_metadata(tile_track(tile_index, track + 1), tile_index,
                        track == 0 ? fmt::format("tile {} exchange", physical_tile)
                                   : fmt::format("tile {} exchange {}", physical_tile, track + 1));
        ++tracks;
      }
      activity_event(placed, tile_track(tile_index, track + 1));
    }
  }

  void instant_warning(const ProfileWarning& warning) {
    out_.text(",\n{\"name\":");
    out_.json_string(warning.message(report_));
    out_.text(",\"cat\":\"warning\",\"ph\":\"i\",\"s\":\"t\"");
    track(tile_track(warning.tile_index, 0));
    // A thread-scoped instant at the laid-out start of the warning's first sample. first_sample
    // must index into that tile's timeline starts.
    timestamp(timeline_.tiles[warning.tile_index].starts[warning.first_sample]);
    out_.text("}");
  }

  // References only, so the report, timeline and output must outlive the writer.
  const ProfileReport& report_;
  const ProfileTimeline& timeline_;
  TextOutput& out_;
};

}  // namespace

Result<void> write_chrome_trace(const ProfileReport& report, const ProfileTimeline& timeline, ByteSink& sink) {
  // Both checks run before the TextOutput exists, so a rejected input writes nothing to the sink.
  if (report.clock_hz == 0) {
    return std::unexpected(PackageError::invalid("profile report has clock rate 0, so cycles have no duration"));
  }
  // The writer indexes timeline_.tiles and its starts and ends by report positions, so the
  // timeline must match this report's shape.
  if (!timeline_fits(report, timeline)) {
    return std::unexpected(foreign_view_error());
  }
  TextOutput out(sink);
  TraceWriter(report, timeline, out).write();
  // Returns whatever the output reports on finishing, such as a sink failure.
  return out.finish();
}

}  // namespace zor

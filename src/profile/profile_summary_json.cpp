// The JSON form of a profile summary, streamed.
#include <zor/package/profile_summary.hpp>

#include "profile/json_fields.hpp"
#include "profile/profile_views.hpp"
#include "base/text_output.hpp"

#include <algorithm>
#include <span>

namespace zor {
namespace {

// Holds references only, so the report, timeline, summary and output must outlive it. One write
// call emits one JSON object followed by a newline.
class SummaryJson {
 public:
  SummaryJson(const ProfileReport& report, const ProfileTimeline& timeline, const ProfileSummary& summary,
              TextOutput& out)
      : report_(report), timeline_(timeline), summary_(summary), out_(out) {}

  // Keys go out in a fixed order. Each later field writes its own leading comma, which relies on
  // clock_hz always being written first.
  void write(const SummaryJsonOptions& options) {
    out_.format("{{\"clock_hz\":{},\"time_origin\":", summary_.clock_hz);
    out_.json_string(time_origin_name(summary_.origin));
    out_.format(",\"origin_counter\":{},\"tiles\":{},\"tiles_profiled\":{},\"steps\":{}", timeline_.origin_counter,
                summary_.tiles, summary_.tiles_profiled, summary_.steps);
    cycles_and_time("total", summary_.total_cycles);
    cycles_and_time("busy", summary_.busy_cycles);
    cycles_and_time("work", summary_.work_cycles);
    cycles_and_time("wait", summary_.wait_cycles);
    cycles_and_time("elapsed", summary_.elapsed_cycles);
    out_.format(",\"suspect_steps\":{},\"suspect_counted\":{},\"notes\":[", summary_.suspect_steps,
                summary_.suspect == SuspectSteps::Include);
    for (std::size_t index = 0; index < summary_.notes.size(); ++index) {
      // A comma goes before every element but the first.
      out_.text(index == 0 ? "" : ",");
      out_.json_string(summary_.notes[index]);
    }
    out_.text("]");
    groups("by_kind", summary_.by_kind, options);
    groups("by_operation", summary_.by_operation, options);
    groups("by_kernel", summary_.by_kernel, options);

    const auto& balance = summary_.balance;
    out_.format(
        ",\"load_balance\":{{\"min_work_cycles\":{},\"median_work_cycles\":{},\"max_work_cycles\":{},"
        "\"mean_work_cycles\":{},\"imbalance\":{},\"slowest_tiles\":",
        balance.min_work, balance.median_work, balance.max_work, balance.mean_work, balance.imbalance);
    // A copy, so by_tile keeps report order for the tile_loads list below. Name order is swapped
    // for Cycles, since this list is about the tiles doing the most work.
    auto slowest = summary_.by_tile;
    sort_tile_loads(slowest, options.order == SummaryOrder::Name ? SummaryOrder::Cycles : options.order);
    tile_loads(limited(std::span<const TileLoad>(slowest), options.top));
    // Closes the load_balance object that was opened above.
    out_.text("}");
    phases(options);

    out_.text(",\"warnings\":[");
    for (std::size_t index = 0; index < summary_.warnings.size(); ++index) {
      warning(index, summary_.warnings[index]);
    }
    out_.text("]");
    if (options.tiles) {
      out_.text(",\"tile_loads\":");
      // The full list, in report order, with no top limit.
      tile_loads(summary_.by_tile);
    }
    if (!options.sample_tiles.empty()) {
      out_.text(",\"tile_samples\":[");
      for (std::size_t index = 0; index < options.sample_tiles.size(); ++index) {
        out_.text(index == 0 ? "" : ",");
        tile_samples(options.sample_tiles[index]);
      }
      out_.text("]");
    }
    out_.text("}\n");
  }

 private:
  template <class Item>
  static std::span<const Item> limited(std::span<const Item> items, std::size_t top) {
    // A top of 0 means no limit, and a top above the count gives every item; a top of 3 out of 10
    // gives the first 3.
    return top == 0 ? items : items.first(std::min(top, items.size()));
  }

  void cycles_and_time(std::string_view name, std::uint64_t cycles) {
    // The name fills both keys: "total" gives total_cycles and total_seconds.
    out_.format(",\"{0}_cycles\":{1},\"{0}_seconds\":{2}", name, cycles, cycles_to_seconds(cycles, summary_.clock_hz));
  }

  void groups(std::string_view name, const std::vector<StepGroup>& all, const SummaryJsonOptions& options) {
    // Sorts a copy, so the summary keeps its own order.
    auto sorted = all;
    sort_step_groups(sorted, options.order);
    out_.format(",\"{}\":[", name);
    const auto shown = limited(std::span<const StepGroup>(sorted), options.top);
    for (std::size_t index = 0; index < shown.size(); ++index) {
      const auto& group = shown[index];
      out_.text(index == 0 ? "{\"name\":" : ",{\"name\":");
      out_.json_string(group.name);
      // The group's share of all counted cycles, 0 when there are none: 250 of 1000 cycles gives
      // 0.25.
      const double share = summary_.total_cycles == 0 ? 0
                                                      : static_cast<double>(group.cycles) /
                                                            static_cast<double>(summary_.total_cycles);
      out_.format(",\"steps\":{},\"cycles\":{},\"seconds\":{},\"share\":{},\"mean_cycles\":{},\"max_cycles\":{}}}",
                  group.steps, group.cycles, cycles_to_seconds(group.cycles, summary_.clock_hz), share,
                  group.mean_cycles(), group.max_cycles);
    }
    out_.text("]");
  }

  void tile_loads(std::span<const TileLoad> tiles) {
    out_.text("[");
    for (std::size_t index = 0; index < tiles.size(); ++index) {
      const auto& tile = tiles[index];
      out_.format(
          "{}{{\"physical_tile\":{},\"steps\":{},\"cycles\":{},\"busy_cycles\":{},\"busy_seconds\":{},"
          "\"work_cycles\":{},\"wait_cycles\":{},\"max_cycles\":{},\"start_cycle\":{},\"end_cycle\":{},"
          "\"warnings\":{}}}",
          index == 0 ? "" : ",", tile.physical_tile, tile.steps, tile.cycles, tile.busy_cycles,
          cycles_to_seconds(tile.busy_cycles, summary_.clock_hz), tile.work_cycles, tile.wait_cycles,
          tile.max_cycles, tile.start, tile.end, tile.warnings);
    }
    out_.text("]");
  }

  void phases(const SummaryJsonOptions& options) {
    auto sorted = summary_.by_phase;
    sort_phase_loads(sorted, options.order);
    out_.text(",\"by_phase\":[");
    const auto shown = limited(std::span<const PhaseLoad>(sorted), options.top);
    for (std::size_t index = 0; index < shown.size(); ++index) {
      const auto& phase = shown[index];
      out_.format(
          "{}{{\"epoch\":{},\"phase\":{},\"steps\":{},\"cycles\":{},\"work_cycles\":{},\"wait_cycles\":{},"
          "\"tiles\":{},\"slowest_tile\":{},\"slowest_work_cycles\":{},\"imposed_wait_cycles\":{}}}",
          index == 0 ? "" : ",", phase.epoch, phase.phase, phase.steps, phase.cycles, phase.work_cycles,
          phase.wait_cycles, phase.tiles, phase.slowest_tile, phase.slowest_work, phase.imposed_wait);
    }
    out_.text("]");
  }

  void warning(std::size_t index, const ProfileWarning& warning) {
    // The warning's sample positions index this tile's samples; first_step and last_step turn them
    // into the steps' local indices.
    const auto& samples = report_.tiles[warning.tile_index].samples;
    out_.text(index == 0 ? "{\"kind\":" : ",{\"kind\":");
    out_.json_string(PROFILE_WARNING_NAMES.name(warning.kind));
    out_.format(
        ",\"tile_index\":{},\"physical_tile\":{},\"first_sample\":{},\"last_sample\":{},\"first_step\":{},\"last_step\":{},"
        "\"from_counter\":{},\"to_counter\":{},\"message\":",
        warning.tile_index, warning.physical_tile, warning.first_sample, warning.last_sample,
        samples[warning.first_sample].step.local_index, samples[warning.last_sample].step.local_index,
        warning.from_counter, warning.to_counter);
    out_.json_string(warning.message(report_));
    out_.text("}");
  }

  void tile_samples(std::size_t tile_index) {
    const auto& tile = report_.tiles[tile_index];
    // unwrap_tile pushes one start and one end per sample, so the sample index also indexes these
    // vectors.
    const auto& starts = timeline_.tiles[tile_index].starts;
    const auto& ends = timeline_.tiles[tile_index].ends;
    out_.format("{{\"physical_tile\":{},\"samples\":[", tile.physical_tile);
    for (std::size_t index = 0; index < tile.samples.size(); ++index) {
      const auto& sample = tile.samples[index];
      out_.text(index == 0 ? "{\"step\":" : ",{\"step\":");
      json_fields::write(out_, sample.step);
      out_.format(
          ",\"start_cycle\":{},\"end_cycle\":{},\"cycles\":{},\"timeline_start\":{},\"timeline_end\":{},"
          "\"suspect\":{}}}",
          sample.start_cycle, sample.end_cycle, sample_cycles(sample), starts[index], ends[index],
          sample_suspect(sample));
    }
    out_.text("]}");
  }

  const ProfileReport& report_;
  const ProfileTimeline& timeline_;
  const ProfileSummary& summary_;
  TextOutput& out_;
};

}  // namespace

Result<void> write_summary_json(const ProfileReport& report, const ProfileTimeline& timeline,
                                const ProfileSummary& summary, const SummaryJsonOptions& options, ByteSink& sink) {
  // Every requested sample tile must be an index into report.tiles. All checks run before anything
  // is written, so a failing call writes nothing.
  const bool tiles_fit = std::ranges::all_of(options.sample_tiles,
                                             [&](std::size_t tile) { return tile < report.tiles.size(); });
  if (!timeline_fits(report, timeline) || !summary_fits(report, summary) || !tiles_fit) {
    return std::unexpected(foreign_view_error());
  }
  TextOutput out(sink);
  SummaryJson(report, timeline, summary, out).write(options);
  return out.finish();
}

}  // namespace zor

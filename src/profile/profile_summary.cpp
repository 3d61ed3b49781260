// Report-wide figures of a profile report.
#include <zor/package/fields.hpp>
#include <zor/package/profile_summary.hpp>

#include "profile/natural_order.hpp"
#include "profile/profile_views.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>

namespace zor {
namespace {

// Step kinds whose value is below this count get a by-kind group. A step of any other kind is
// still counted in every other figure, but in no by-kind group.
constexpr std::size_t KIND_COUNT = 4;

// Counts one step into a group: the step count, the cycle sum and the longest single step. The
// caller sets the group's name.
void add_step(StepGroup& group, std::uint64_t cycles) {
  ++group.steps;
  group.cycles += cycles;
  group.max_cycles = std::max(group.max_cycles, cycles);
}

// Adds a step's cycles to the sums a tile's or a phase's load keeps: all
// steps', work's or wait's, and, where kept, busy (not Idle).
template <class Load>
void add_cycles(Load& load, ProfileStepKind kind, std::uint64_t cycles) {
  load.cycles += cycles;
  (is_work(kind) ? load.work_cycles : load.wait_cycles) += cycles;
  // Only loads with a busy_cycles member keep it (the tile loads do, the phase loads do not). The
  // branch is discarded at compile time for the others, so one template serves both.
  if constexpr (requires { load.busy_cycles; }) {
    if (kind != ProfileStepKind::Idle) {
      load.busy_cycles += cycles;
    }
  }
}

// Groups steps by a text of theirs, in order of first appearance.
class TextGroups {
 public:
  void add(std::string_view name, std::uint64_t cycles) {
    // A new name gets the current size as its index, which is the slot pushed just below. A
    // repeated name finds its old slot and only adds to it, so the names a, b, a give a (2 steps)
    // then b (1 step).
    const auto [found, inserted] = index_.try_emplace(name, groups_.size());
    if (inserted) {
      groups_.push_back(StepGroup{.name = std::string(name), .steps = 0, .cycles = 0, .max_cycles = 0});
    }
    add_step(groups_[found->second], cycles);
  }
  // Call once, after every add: the groups are moved out.
  std::vector<StepGroup> take() { return std::move(groups_); }

 private:
  // The names are views into the report, which outlives this object.
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<StepGroup> groups_;
};

// Only tiles with at least one counted step take part, so tiles without samples, or left out, do
// not pull the minimum to 0. For an even count the median is the lower middle: work 10, 20, 30, 40
// gives index (4-1)/2 = 1, so 20. Imbalance is the maximum over the mean, 40 / 25 = 1.6, and 0
// when the mean is 0.
LoadBalance load_balance(const std::vector<TileLoad>& tiles) {
  std::vector<std::uint64_t> work;
  for (const auto& tile : tiles) {
    if (tile.steps > 0) {
      work.push_back(tile.work_cycles);
    }
  }
  if (work.empty()) {
    return LoadBalance{.min_work = 0, .median_work = 0, .max_work = 0, .mean_work = 0, .imbalance = 0};
  }
  std::ranges::sort(work);
  double sum = 0;
  for (const auto cycles : work) {
    sum += static_cast<double>(cycles);
  }
  const double mean = sum / static_cast<double>(work.size());
  return LoadBalance{.min_work = work.front(),
                     .median_work = work[(work.size() - 1) / 2],
                     .max_work = work.back(),
                     .mean_work = mean,
                     .imbalance = mean > 0 ? static_cast<double>(work.back()) / mean : 0};
}

// Phases of all epochs, each with its slowest tile. A tile's work in a phase
// is gathered while its samples are walked and settled when the tile ends,
// touching only the phases it has.
class PhaseLoads {
 public:
  // Phases are keyed by epoch and phase together and numbered in order of first appearance. The
  // four per-phase vectors grow together, so one index serves all of them. Every step counts
  // toward the phase's steps and cycles, but only work steps add to the current tile's work there.
  void add(const ProfileStep& step, std::uint64_t cycles) {
    const auto [found, inserted] = index_.try_emplace(key(step), phases_.size());
    if (inserted) {
      phases_.push_back(PhaseLoad{.epoch = step.epoch,
                                  .phase = step.phase,
                                  .steps = 0,
                                  .cycles = 0,
                                  .work_cycles = 0,
                                  .wait_cycles = 0,
                                  .tiles = 0,
                                  .slowest_tile_index = 0,
                                  .slowest_tile = 0,
                                  .slowest_work = 0,
                                  .imposed_wait = 0});
      tile_work_.push_back(0);
      work_sums_.push_back(0);
      touched_.push_back(false);
    }
    const auto phase = found->second;
    auto& load = phases_[phase];
    ++load.steps;
    add_cycles(load, step.kind, cycles);
    if (is_work(step.kind)) {
      tile_work_[phase] += cycles;
    }
    // Lists each phase once per tile, so end_tile visits only the phases this tile had instead of
    // all of them.
    if (!touched_[phase]) {
      touched_[phase] = true;
      tile_phases_.push_back(phase);
    }
  }

  // Must follow each tile's steps, even for a tile with none, so the next tile starts from zeroed
  // work and cleared marks. The first tile settled in a phase always becomes its slowest; a later
  // tile replaces it only if strictly slower, so ties keep the earlier tile.
  void end_tile(std::size_t tile_index, std::uint32_t physical_tile) {
    for (const auto phase : tile_phases_) {
      auto& load = phases_[phase];
      const auto work = tile_work_[phase];
      if (load.tiles == 0 || work > load.slowest_work) {
        load.slowest_tile_index = tile_index;
        load.slowest_tile = physical_tile;
        load.slowest_work = work;
      }
      ++load.tiles;
      work_sums_[phase] += work;
      tile_work_[phase] = 0;
      touched_[phase] = false;
    }
    tile_phases_.clear();
  }

  std::vector<PhaseLoad> take() {
    // Example: tiles doing 50, 30 and 20 work cycles in a phase give 50 * 3 - 100 = 50 cycles
    // spent waiting on the slowest.
    for (std::size_t phase = 0; phase < phases_.size(); ++phase) {
      auto& load = phases_[phase];
      // Every tile's work is at most the slowest's, so this cannot wrap.
      load.imposed_wait = load.slowest_work * load.tiles - work_sums_[phase];
    }
    // Name order sorts by the (epoch, phase) pair, so phases come out by epoch, then phase.
    sort_phase_loads(phases_, SummaryOrder::Name);
    return std::move(phases_);
  }

 private:
  // Epoch in the high 32 bits, phase in the low ones: epoch 2, phase 5 gives 2 * 2^32 + 5.
  static std::uint64_t key(const ProfileStep& step) { return std::uint64_t{step.epoch} << 32U | step.phase; }

  std::unordered_map<std::uint64_t, std::size_t> index_;
  std::vector<PhaseLoad> phases_;
  // Per phase: the current tile's work, the work of all tiles settled so far
  // and whether the current tile has a step in it.
  std::vector<std::uint64_t> tile_work_;
  std::vector<std::uint64_t> work_sums_;
  std::vector<bool> touched_;
  std::vector<std::size_t> tile_phases_;
};

// Names rank as people read them: texts in natural order ("op2" before
// "op10"), numbers as numbers.
template <class Name>
bool name_less(const Name& a, const Name& b) {
  // Text names compare naturally; other names, such as tile numbers and (epoch, phase) pairs, use
  // their own <, which compares pairs element by element.
  if constexpr (std::is_convertible_v<const Name&, std::string_view>) {
    return natural_less(a, b);
  } else {
    return a < b;
  }
}

// Ranking keys shared by groups and tiles: the order's own key first, then
// decreasing cycles, then the name.
template <class Item, class Cycles, class Key, class Name>
void sort_by(std::vector<Item>& items, SummaryOrder order, Cycles cycles, Key key, Name name) {
  // Stable, so items tied on every key keep the order they came in, such as order of first
  // appearance for groups. Under Name order only the name is compared.
  std::ranges::stable_sort(items, [&](const Item& a, const Item& b) {
    if (order == SummaryOrder::Name) {
      return name_less(name(a), name(b));
    }
    const auto key_a = key(a);
    const auto key_b = key(b);
    if (key_a != key_b) {
      return key_a > key_b;
    }
    if (cycles(a) != cycles(b)) {
      return cycles(a) > cycles(b);
    }
    return name_less(name(a), name(b));
  });
}

}  // namespace

// A group with no steps has a mean of 0 rather than a division by zero.
double StepGroup::mean_cycles() const noexcept {
  return steps == 0 ? 0 : static_cast<double>(cycles) / static_cast<double>(steps);
}

// A clock of 0 gives 0 seconds. Example: 2000000 cycles at 1000000 Hz is 2 seconds.
double cycles_to_seconds(std::uint64_t cycles, std::uint64_t clock_hz) noexcept {
  return clock_hz == 0 ? 0 : static_cast<double>(cycles) / static_cast<double>(clock_hz);
}

// A timeline that does not fit this report is replaced by one laid out afresh with the same
// origin, so the timeline's tile entries line up with report.tiles by index.
ProfileSummary summarize_profile(const ProfileReport& report, const ProfileTimeline& given_timeline) {
  std::optional<ProfileTimeline> own_timeline;
  if (!timeline_fits(report, given_timeline)) {
    own_timeline = profile_timeline(report, given_timeline.origin);
  }
  const ProfileTimeline& timeline = own_timeline ? *own_timeline : given_timeline;
  ProfileSummary summary{.clock_hz = report.clock_hz,
                         .origin = timeline.origin,
                         .tiles = report.tiles.size(),
                         .tiles_profiled = 0,
                         .steps = 0,
                         .total_cycles = 0,
                         .busy_cycles = 0,
                         .work_cycles = 0,
                         .wait_cycles = 0,
                         .elapsed_cycles = timeline.end,
                         .suspect_steps = timeline.suspects.size(),
                         .suspect = timeline.suspect_steps,
                         .by_kind = {},
                         .by_operation = {},
                         .by_kernel = {},
                         .by_tile = {},
                         .by_phase = {},
                         .balance = {},
                         .notes = timeline_notes(report, timeline),
                         .warnings = timeline.warnings};
  // When suspect steps are left out of the timeline, they are also skipped below, so the cycle
  // sums match what the timeline laid out.
  const bool count_suspects = timeline.suspect_steps == SuspectSteps::Include;
  std::array<StepGroup, KIND_COUNT> kinds{};
  TextGroups operations;
  TextGroups kernels;
  PhaseLoads phases;
  summary.by_tile.reserve(report.tiles.size());
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& tile = report.tiles[index];
    const auto& laid_out = timeline.tiles[index];
    // A tile without samples starts where it ends.
    TileLoad load{.physical_tile = tile.physical_tile,
                  .steps = 0,
                  .cycles = 0,
                  .busy_cycles = 0,
                  .work_cycles = 0,
                  .wait_cycles = 0,
                  .max_cycles = 0,
                  .start = laid_out.starts.empty() ? laid_out.end : laid_out.starts.front(),
                  .end = laid_out.end,
                  .warnings = 0};
    // A tile that never ran has steps of no length: counting them would
    // drag the load balance and add its waiting to every phase.
    const bool counted = !tile_never_ran(tile);
    // A tile that never ran still goes through this loop, but every sample is skipped, so it keeps
    // 0 steps.
    for (const auto& sample : tile.samples) {
      if (!counted || (!count_suspects && sample_suspect(sample))) {
        continue;
      }
      const std::uint64_t cycles = sample_cycles(sample);
      ++load.steps;
      add_cycles(load, sample.step.kind, cycles);
      load.max_cycles = std::max(load.max_cycles, cycles);
      // Adds to the phases for the current tile; end_tile below settles them before the next tile
      // begins.
      phases.add(sample.step, cycles);
      const auto kind = static_cast<std::size_t>(sample.step.kind);
      if (kind < KIND_COUNT) {
        add_step(kinds[kind], cycles);
      }
      operations.add(sample.step.operation, cycles);
      kernels.add(sample.step.kernel, cycles);
    }
    phases.end_tile(index, tile.physical_tile);
    // Counts tiles that have any samples, including ones that never ran or whose steps were all
    // skipped.
    summary.tiles_profiled += tile.samples.empty() ? 0U : 1U;
    summary.steps += load.steps;
    summary.total_cycles += load.cycles;
    summary.busy_cycles += load.busy_cycles;
    summary.work_cycles += load.work_cycles;
    summary.wait_cycles += load.wait_cycles;
    summary.by_tile.push_back(load);
  }
  for (const auto& warning : timeline.warnings) {
    // Each warning adds one to the tile at its tile_index, which indexes by_tile in report order.
    ++summary.by_tile[warning.tile_index].warnings;
  }
  for (std::size_t kind = 0; kind < KIND_COUNT; ++kind) {
    if (kinds[kind].steps > 0) {
      // Only kinds that have steps are named and kept, so kinds with none are absent from by_kind.
      kinds[kind].name = fields::enumerator_name(static_cast<ProfileStepKind>(kind));
      summary.by_kind.push_back(std::move(kinds[kind]));
    }
  }
  summary.by_operation = operations.take();
  summary.by_kernel = kernels.take();
  summary.by_phase = phases.take();
  // Step groups are ranked by cycles here; phases were already put in name order by take.
  for (auto* groups : {&summary.by_kind, &summary.by_operation, &summary.by_kernel}) {
    sort_step_groups(*groups, SummaryOrder::Cycles);
  }
  // Computed from by_tile, which is still in report order.
  summary.balance = load_balance(summary.by_tile);
  return summary;
}

// Each order's key is cast to double so that the mean can share one type with the counts. Cycles
// falls through to the cycle sum; Name never reaches the key, because sort_by compares names
// first.
void sort_step_groups(std::vector<StepGroup>& groups, SummaryOrder order) {
  sort_by(
      groups, order, [](const StepGroup& group) { return group.cycles; },
      [order](const StepGroup& group) {
        switch (order) {
          case SummaryOrder::Steps:
            return static_cast<double>(group.steps);
          case SummaryOrder::Mean:
            return group.mean_cycles();
          case SummaryOrder::Max:
            return static_cast<double>(group.max_cycles);
          case SummaryOrder::Cycles:
          case SummaryOrder::Name:
            break;
        }
        return static_cast<double>(group.cycles);
      },
      [](const StepGroup& group) -> const std::string& { return group.name; });
}

// For tiles, Cycles order ranks by work cycles rather than total cycles. Ties fall back to work
// cycles, then to the physical tile number.
void sort_tile_loads(std::vector<TileLoad>& tiles, SummaryOrder order) {
  sort_by(
      tiles, order, [](const TileLoad& tile) { return tile.work_cycles; },
      [order](const TileLoad& tile) {
        switch (order) {
          case SummaryOrder::Steps:
            return static_cast<double>(tile.steps);
          case SummaryOrder::Mean:
            return tile.steps == 0 ? 0 : static_cast<double>(tile.cycles) / static_cast<double>(tile.steps);
          case SummaryOrder::Max:
            return static_cast<double>(tile.max_cycles);
          case SummaryOrder::Cycles:
          case SummaryOrder::Name:
            break;
        }
        return static_cast<double>(tile.work_cycles);
      },
      [](const TileLoad& tile) { return tile.physical_tile; });
}

// For phases, Cycles order ranks by the slowest tile's work and Max by imposed wait. Imposed wait
// breaks ties, and the (epoch, phase) pair orders by name.
void sort_phase_loads(std::vector<PhaseLoad>& phases, SummaryOrder order) {
  sort_by(
      phases, order, [](const PhaseLoad& phase) { return phase.imposed_wait; },
      [order](const PhaseLoad& phase) {
        switch (order) {
          case SummaryOrder::Steps:
            return static_cast<double>(phase.steps);
          case SummaryOrder::Mean:
            return phase.steps == 0 ? 0 : static_cast<double>(phase.cycles) / static_cast<double>(phase.steps);
          case SummaryOrder::Max:
            return static_cast<double>(phase.imposed_wait);
          case SummaryOrder::Cycles:
          case SummaryOrder::Name:
            break;
        }
        return static_cast<double>(phase.slowest_work);
      },
      [](const PhaseLoad& phase) { return std::pair{phase.epoch, phase.phase}; });
}

}  // namespace zor

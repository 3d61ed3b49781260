// Two runs' summaries joined row by row.
#include <zor/package/profile_compare.hpp>

#include "profile/natural_order.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace zor {
namespace {

// A figure of one run under its row name.
struct Figure {
  // The row name that both runs are joined on.
  std::string name;
  std::uint64_t steps;
  // Group and tile figures carry total cycles; phase figures carry the slowest tile's work.
  std::uint64_t cycles;
  // A phase's tile with the most work.
  std::optional<std::uint32_t> slowest_tile = std::nullopt;
};

// Joins the figures of both runs by name: base order first, then what only
// the new run has. Figures of one name within a run add up (tiles that
// share a number).
std::vector<CompareRow> joined(CompareGroup group, const std::vector<Figure>& base, const std::vector<Figure>& next) {
  // Rows are created in first-seen order, and the map keeps each name's position in rows.
  std::vector<CompareRow> rows;
  std::unordered_map<std::string, std::size_t> index;
  const auto row_of = [&](const std::string& name) -> CompareRow& {
    // try_emplace records the index before push_back, so the new row lands at that index. The
    // returned reference is used up before the next call can grow rows.
    const auto [found, inserted] = index.try_emplace(name, rows.size());
    if (inserted) {
      rows.push_back(CompareRow{.group = group,
                                .name = name,
                                .in_base = false,
                                .in_new = false,
                                .base_steps = 0,
                                .new_steps = 0,
                                .base_cycles = 0,
                                .new_cycles = 0,
                                .base_slowest_tile = std::nullopt,
                                .new_slowest_tile = std::nullopt});
    }
    return rows[found->second];
  };
  for (const auto& figure : base) {
    auto& row = row_of(figure.name);
    row.in_base = true;
    row.base_steps += figure.steps;
    row.base_cycles += figure.cycles;
    // The slowest tile is overwritten rather than summed, so for a repeated name the last figure
    // wins.
    row.base_slowest_tile = figure.slowest_tile;
  }
  for (const auto& figure : next) {
    auto& row = row_of(figure.name);
    row.in_new = true;
    row.new_steps += figure.steps;
    row.new_cycles += figure.cycles;
    row.new_slowest_tile = figure.slowest_tile;
  }
  // Final order is by decreasing absolute cycle change, ties by name.
  sort_compare_rows(rows, CompareOrder::Delta);
  return rows;
}

std::vector<Figure> group_figures(const std::vector<StepGroup>& groups) {
  std::vector<Figure> figures;
  figures.reserve(groups.size());
  for (const auto& group : groups) {
    figures.push_back({group.name, group.steps, group.cycles});
  }
  return figures;
}

std::vector<Figure> tile_figures(const std::vector<TileLoad>& tiles) {
  std::vector<Figure> figures;
  figures.reserve(tiles.size());
  for (const auto& tile : tiles) {
    // The tile's number becomes its name, so tiles that share a number merge into one row.
    figures.push_back({std::to_string(tile.physical_tile), tile.steps, tile.work_cycles});
  }
  return figures;
}

std::vector<Figure> phase_figures(const std::vector<PhaseLoad>& phases) {
  std::vector<Figure> figures;
  figures.reserve(phases.size());
  for (const auto& phase : phases) {
    figures.push_back({phase.epoch == 0 ? fmt::format("phase {}", phase.phase)
                                        : fmt::format("epoch {} phase {}", phase.epoch, phase.phase),
                       phase.steps, phase.slowest_work, phase.slowest_tile});
  }
  return figures;
}

// Rows of one group in natural order of their names, phases of epoch 0
// (named "phase P") among the other epochs' ("epoch E phase P").
bool name_less(const CompareRow& a, const CompareRow& b) {
  // Plain natural order unless both rows are phases.
  if (a.group != CompareGroup::Phase || b.group != CompareGroup::Phase) {
    return natural_less(a.name, b.name);
  }
  const auto with_epoch = [](const std::string& name) {
    // "phase 3" compares as "epoch 0 phase 3", so it sorts before "epoch 1 phase 0".
    return name.starts_with("epoch ") ? name : "epoch 0 " + name;
  };
  return natural_less(with_epoch(a.name), with_epoch(b.name));
}

std::uint64_t absolute_delta(const CompareRow& row) noexcept {
  // Subtracts the smaller value from the larger so that unsigned arithmetic cannot wrap.
  return row.new_cycles >= row.base_cycles ? row.new_cycles - row.base_cycles : row.base_cycles - row.new_cycles;
}

// Rows of different groups: by decreasing absolute change, then in group
// order, then by name.
bool by_size_then_name(const CompareRow& a, const CompareRow& b) {
  if (absolute_delta(a) != absolute_delta(b)) {
    return absolute_delta(a) > absolute_delta(b);
  }
  if (a.group != b.group) {
    // Groups tie-break by their enumerator order.
    return a.group < b.group;
  }
  return name_less(a, b);
}

// Every step of `report`, known by its tile and its index in the tile's
// plan, in order and each once. A sorted array rather than a hash set: a
// device-sized report has millions of steps, and a node per step would cost
// more than the rest of the comparison.
std::vector<std::uint64_t> step_keys(const ProfileReport& report) {
  std::vector<std::uint64_t> keys;
  // Counts first so the keys vector allocates once.
  std::size_t count = 0;
  for (const auto& tile : report.tiles) {
    count += tile.samples.size();
  }
  keys.reserve(count);
  for (const auto& tile : report.tiles) {
    for (const auto& sample : tile.samples) {
      // Puts the physical tile in the high 32 bits. Tiles that share a number can produce equal
      // keys, which unique then collapses.
      keys.push_back(std::uint64_t{tile.physical_tile} << 32U | sample.step.local_index);
    }
  }
  std::ranges::sort(keys);
  const auto repeated = std::ranges::unique(keys);
  keys.erase(repeated.begin(), repeated.end());
  return keys;
}

// How many keys two step_keys arrays share.
std::uint64_t shared_keys(const std::vector<std::uint64_t>& one, const std::vector<std::uint64_t>& other) {
  // Walks both sorted, duplicate-free arrays once in step, in time linear in their combined size.
  std::uint64_t shared = 0;
  auto a = one.begin();
  auto b = other.begin();
  while (a != one.end() && b != other.end()) {
    if (*a < *b) {
      ++a;
    } else if (*b < *a) {
      ++b;
    } else {
      ++shared;
      ++a;
      ++b;
    }
  }
  return shared;
}

}  // namespace

std::int64_t CompareRow::delta() const noexcept {
  // Clamps to the largest int64. For example, base 0 and new 2^64-1 give INT64_MAX, and the
  // negative side stops at -INT64_MAX.
  constexpr auto LIMIT = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (new_cycles >= base_cycles) {
    return static_cast<std::int64_t>(std::min(new_cycles - base_cycles, LIMIT));
  }
  return -static_cast<std::int64_t>(std::min(base_cycles - new_cycles, LIMIT));
}

std::optional<double> CompareRow::delta_percent() const noexcept {
  // No percentage when the base is 0, as for added rows. Otherwise, for example, base 200 and new
  // 250 give 25.0.
  if (base_cycles == 0) {
    return std::nullopt;
  }
  constexpr double PERCENT = 100.0;
  return (static_cast<double>(new_cycles) - static_cast<double>(base_cycles)) / static_cast<double>(base_cycles) *
         PERCENT;
}

bool CompareRow::changed(std::uint64_t min_cycles) const noexcept {
  // A row present in only one run always counts as changed.
  if (in_base != in_new) {
    return true;
  }
  // Below this a change prints as +0.0 %.
  constexpr double SHOWN_PERCENT = 0.05;
  const auto magnitude = absolute_delta(*this);
  const auto percent = delta_percent();
  // A min_cycles of 0 acts as 1, so equal cycles never count. For example, 100000 to 100040 is a
  // change of 40 cycles but only 0.04 %, so it does not count.
  return magnitude >= std::max<std::uint64_t>(min_cycles, 1) && (!percent || std::abs(*percent) >= SHOWN_PERCENT);
}

std::string_view CompareRow::status(std::uint64_t min_cycles) const noexcept {
  // Presence is checked before size, so added and removed rows never read as faster or slower.
  if (!in_base) {
    return "added";
  }
  if (!in_new) {
    return "removed";
  }
  if (!changed(min_cycles)) {
    return "same";
  }
  return new_cycles > base_cycles ? "slower" : "faster";
}

bool CompareRow::regressed(double threshold_percent, std::uint64_t min_cycles) const noexcept {
  const auto percent = delta_percent();
  // Requires a percentage, so added rows never regress. The threshold is exceeded only strictly.
  return percent && *percent > threshold_percent && changed(min_cycles);
}

double CompareRow::significance() const noexcept {
  const auto percent = delta_percent();
  // The absolute change is weighted by the square root of the relative change, capped at 1. Added
  // or removed rows and rows with a zero base get full weight. For example, 1000 cycles at 1 %
  // scores 100, and 100 cycles at 100 % also scores 100.
  const double relative = in_base && in_new && percent ? std::min(std::abs(*percent) / 100.0, 1.0) : 1.0;
  return static_cast<double>(absolute_delta(*this)) * std::sqrt(relative);
}

ProfileComparison compare_profiles(const ProfileReport& base, const ProfileReport& next, SuspectSteps suspect,
                                   std::uint64_t min_cycles) {
  // Both runs use the shared time origin, so their summaries are measured alike.
  const auto base_timeline = profile_timeline(base, TimeOrigin::Shared, suspect);
  const auto new_timeline = profile_timeline(next, TimeOrigin::Shared, suspect);
  const auto before = summarize_profile(base, base_timeline);
  const auto after = summarize_profile(next, new_timeline);
  ProfileComparison comparison{.base_clock_hz = base.clock_hz,
                               .new_clock_hz = next.clock_hz,
                               .min_cycles = min_cycles,
                               .run = {},
                               .rows = {},
                               .steps_appeared = 0,
                               .steps_vanished = 0,
                               .base_notes = before.notes,
                               .new_notes = after.notes};
  // All three run rows carry the run's total step counts and are present in both runs.
  const auto run_row = [&](std::string name, std::uint64_t base_cycles, std::uint64_t new_cycles) {
    comparison.run.push_back(CompareRow{.group = CompareGroup::Run,
                                        .name = std::move(name),
                                        .in_base = true,
                                        .in_new = true,
                                        .base_steps = before.steps,
                                        .new_steps = after.steps,
                                        .base_cycles = base_cycles,
                                        .new_cycles = new_cycles,
                                        .base_slowest_tile = std::nullopt,
                                        .new_slowest_tile = std::nullopt});
  };
  run_row("elapsed", before.elapsed_cycles, after.elapsed_cycles);
  run_row("work", before.work_cycles, after.work_cycles);
  run_row("wait", before.wait_cycles, after.wait_cycles);

  const auto append = [&](std::vector<CompareRow> rows) {
    comparison.rows.insert(comparison.rows.end(), std::make_move_iterator(rows.begin()),
                           std::make_move_iterator(rows.end()));
  };
  append(joined(CompareGroup::Kind, group_figures(before.by_kind), group_figures(after.by_kind)));
  append(joined(CompareGroup::Operation, group_figures(before.by_operation), group_figures(after.by_operation)));
  append(joined(CompareGroup::Kernel, group_figures(before.by_kernel), group_figures(after.by_kernel)));
  append(joined(CompareGroup::Tile, tile_figures(before.by_tile), tile_figures(after.by_tile)));
  append(joined(CompareGroup::Phase, phase_figures(before.by_phase), phase_figures(after.by_phase)));

  // Steps are matched by tile number and plan index, whatever their names. shared never exceeds
  // either size, so neither subtraction goes below zero.
  const auto base_steps = step_keys(base);
  const auto new_steps = step_keys(next);
  const auto shared = shared_keys(base_steps, new_steps);
  comparison.steps_appeared = new_steps.size() - shared;
  comparison.steps_vanished = base_steps.size() - shared;
  return comparison;
}

void sort_compare_rows(std::vector<CompareRow>& rows, CompareOrder order) {
  const auto magnitude = [](const CompareRow& row) { return static_cast<double>(absolute_delta(row)); };
  const auto key = [&](const CompareRow& row) {
    switch (order) {
      case CompareOrder::Percent: {
        const auto percent = row.delta_percent();
        // Rows without a percentage get -1 and sort after every row that has one.
        return percent ? std::abs(*percent) : -1.0;
      }
      case CompareOrder::Cycles:
        return static_cast<double>(row.new_cycles);
      case CompareOrder::Delta:
      case CompareOrder::Name:
        break;
    }
    return magnitude(row);
  };
  // Sorts by descending key, then by name, except in Name order, which uses names alone. The
  // stable sort keeps the earlier order among rows that tie on both.
  std::ranges::stable_sort(rows, [&](const CompareRow& a, const CompareRow& b) {
    if (order != CompareOrder::Name) {
      const auto key_a = key(a);
      const auto key_b = key(b);
      if (key_a != key_b) {
        return key_a > key_b;
      }
    }
    return name_less(a, b);
  });
}

std::vector<CompareRow> group_rows(const ProfileComparison& comparison, CompareGroup group, CompareOrder order) {
  std::vector<CompareRow> rows;
  // Run rows are kept in comparison.run and every other group in comparison.rows.
  std::ranges::copy_if(group == CompareGroup::Run ? comparison.run : comparison.rows, std::back_inserter(rows),
                       [&](const CompareRow& row) { return row.group == group; });
  sort_compare_rows(rows, order);
  return rows;
}

std::vector<CompareRow> largest_changes(const ProfileComparison& comparison, std::optional<CompareGroup> group) {
  std::vector<CompareRow> found;
  std::ranges::copy_if(comparison.rows, std::back_inserter(found), [&](const CompareRow& row) {
    return (!group || row.group == *group) && row.changed(comparison.min_cycles);
  });
  // Ranks by significance, then by absolute change, group and name.
  std::ranges::sort(found, [](const CompareRow& a, const CompareRow& b) {
    if (a.significance() != b.significance()) {
      return a.significance() > b.significance();
    }
    return by_size_then_name(a, b);
  });
  return found;
}

std::vector<CompareRow> regressions(const ProfileComparison& comparison, double threshold_percent) {
  std::vector<CompareRow> found;
  for (const auto* rows : {&comparison.run, &comparison.rows}) {
    std::ranges::copy_if(*rows, std::back_inserter(found), [&](const CompareRow& row) {
      return row.regressed(threshold_percent, comparison.min_cycles);
    });
  }
  // The run's own figures lead; the others rank by size whatever their group.
  std::ranges::sort(found, [](const CompareRow& a, const CompareRow& b) {
    const bool a_run = a.group == CompareGroup::Run;
    const bool b_run = b.group == CompareGroup::Run;
    if (a_run != b_run) {
      return a_run;
    }
    // Every row kept here has regressed, which requires a base, so delta_percent always holds a
    // value.
    if (*a.delta_percent() != *b.delta_percent()) {
      return *a.delta_percent() > *b.delta_percent();
    }
    return by_size_then_name(a, b);
  });
  return found;
}

}  // namespace zor

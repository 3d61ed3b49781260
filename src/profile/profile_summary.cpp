// Report-wide figures of a profile report.
#include <zor/package/fields.hpp>
#include <zor/package/profile_summary.hpp>

#include "profile/profile_views.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace zor {
namespace {

constexpr std::size_t KIND_COUNT = 4;

void add_step(StepGroup& group, std::uint64_t cycles) {
  ++group.steps;
  group.cycles += cycles;
  group.max_cycles = std::max(group.max_cycles, cycles);
}

// Groups steps by a text of theirs, in order of first appearance.
class TextGroups {
 public:
  void add(std::string_view name, std::uint64_t cycles) {
    const auto [found, inserted] = index_.try_emplace(name, groups_.size());
    if (inserted) {
      groups_.push_back(StepGroup{.name = std::string(name), .steps = 0, .cycles = 0, .max_cycles = 0});
    }
    add_step(groups_[found->second], cycles);
  }
  std::vector<StepGroup> take() { return std::move(groups_); }

 private:
  // The names are views into the report, which outlives this object.
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<StepGroup> groups_;
};

LoadBalance load_balance(const std::vector<TileLoad>& tiles) {
  std::vector<std::uint64_t> busy;
  for (const auto& tile : tiles) {
    if (tile.steps > 0) {
      busy.push_back(tile.busy_cycles);
    }
  }
  if (busy.empty()) {
    return LoadBalance{.min_busy = 0, .median_busy = 0, .max_busy = 0, .mean_busy = 0, .imbalance = 0};
  }
  std::ranges::sort(busy);
  double sum = 0;
  for (const auto cycles : busy) {
    sum += static_cast<double>(cycles);
  }
  const double mean = sum / static_cast<double>(busy.size());
  return LoadBalance{.min_busy = busy.front(),
                     .median_busy = busy[(busy.size() - 1) / 2],
                     .max_busy = busy.back(),
                     .mean_busy = mean,
                     .imbalance = mean > 0 ? static_cast<double>(busy.back()) / mean : 0};
}

// Ranking keys shared by groups and tiles: the order's own key first, then
// decreasing cycles, then the name.
template <class Item, class Cycles, class Key, class Name>
void sort_by(std::vector<Item>& items, SummaryOrder order, Cycles cycles, Key key, Name name) {
  std::ranges::stable_sort(items, [&](const Item& a, const Item& b) {
    if (order == SummaryOrder::Name) {
      return name(a) < name(b);
    }
    const auto key_a = key(a);
    const auto key_b = key(b);
    if (key_a != key_b) {
      return key_a > key_b;
    }
    if (cycles(a) != cycles(b)) {
      return cycles(a) > cycles(b);
    }
    return name(a) < name(b);
  });
}

}  // namespace

double StepGroup::mean_cycles() const noexcept {
  return steps == 0 ? 0 : static_cast<double>(cycles) / static_cast<double>(steps);
}

double cycles_to_seconds(std::uint64_t cycles, std::uint64_t clock_hz) noexcept {
  return clock_hz == 0 ? 0 : static_cast<double>(cycles) / static_cast<double>(clock_hz);
}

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
                         .elapsed_cycles = timeline.end,
                         .by_kind = {},
                         .by_operation = {},
                         .by_kernel = {},
                         .by_tile = {},
                         .balance = {},
                         .warnings = timeline.warnings};
  std::array<StepGroup, KIND_COUNT> kinds{};
  TextGroups operations;
  TextGroups kernels;
  summary.by_tile.reserve(report.tiles.size());
  for (std::size_t index = 0; index < report.tiles.size(); ++index) {
    const auto& tile = report.tiles[index];
    const auto& laid_out = timeline.tiles[index];
    TileLoad load{.physical_tile = tile.physical_tile,
                  .steps = tile.samples.size(),
                  .cycles = 0,
                  .busy_cycles = 0,
                  .max_cycles = 0,
                  .start = laid_out.starts.empty() ? laid_out.end : laid_out.starts.front(),
                  .end = laid_out.end,
                  .warnings = 0};
    for (const auto& sample : tile.samples) {
      const std::uint64_t cycles = sample_cycles(sample);
      load.cycles += cycles;
      load.max_cycles = std::max(load.max_cycles, cycles);
      if (sample.step.kind != ProfileStepKind::Idle) {
        load.busy_cycles += cycles;
      }
      const auto kind = static_cast<std::size_t>(sample.step.kind);
      if (kind < KIND_COUNT) {
        add_step(kinds[kind], cycles);
      }
      operations.add(sample.step.operation, cycles);
      kernels.add(sample.step.kernel, cycles);
    }
    summary.tiles_profiled += tile.samples.empty() ? 0U : 1U;
    summary.steps += load.steps;
    summary.total_cycles += load.cycles;
    summary.busy_cycles += load.busy_cycles;
    summary.by_tile.push_back(load);
  }
  for (const auto& warning : timeline.warnings) {
    ++summary.by_tile[warning.tile_index].warnings;
  }
  for (std::size_t kind = 0; kind < KIND_COUNT; ++kind) {
    if (kinds[kind].steps > 0) {
      kinds[kind].name = fields::enumerator_name(static_cast<ProfileStepKind>(kind));
      summary.by_kind.push_back(std::move(kinds[kind]));
    }
  }
  summary.by_operation = operations.take();
  summary.by_kernel = kernels.take();
  for (auto* groups : {&summary.by_kind, &summary.by_operation, &summary.by_kernel}) {
    sort_step_groups(*groups, SummaryOrder::Cycles);
  }
  summary.balance = load_balance(summary.by_tile);
  return summary;
}

std::optional<SummaryOrder> summary_order_from_name(std::string_view name) noexcept {
  static constexpr std::array<std::pair<std::string_view, SummaryOrder>, 5> NAMES{{
      {"cycles", SummaryOrder::Cycles},
      {"steps", SummaryOrder::Steps},
      {"mean", SummaryOrder::Mean},
      {"max", SummaryOrder::Max},
      {"name", SummaryOrder::Name},
  }};
  for (const auto& [text, order] : NAMES) {
    if (text == name) {
      return order;
    }
  }
  return std::nullopt;
}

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

void sort_tile_loads(std::vector<TileLoad>& tiles, SummaryOrder order) {
  sort_by(
      tiles, order, [](const TileLoad& tile) { return tile.busy_cycles; },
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
        return static_cast<double>(tile.busy_cycles);
      },
      [](const TileLoad& tile) { return tile.physical_tile; });
}

}  // namespace zor

// The samples of a profile page in columns: per lane its sample count and
// first start, per sample its length and an index into the table of
// distinct step descriptions, and the columns few reports need.
#include "profile/profile_html_data.hpp"

#include "profile/json_fields.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zor::profile_page {
namespace {

// Everything a sample's description shows except its position and its
// exchange activities, which the columns carry per sample.
bool same_description(const ProfileStep& a, const ProfileStep& b) {
  // Leaves out local_index and the exchange activities, so steps that differ only there share one
  // label; the columns carry those per sample.
  return a.kind == b.kind && a.phase == b.phase && a.epoch == b.epoch &&
         a.exchange_event_cycles == b.exchange_event_cycles && a.operation == b.operation && a.kernel == b.kernel &&
         a.metadata == b.metadata;
}

// Hashes the fields that same_description compares, so equal descriptions hash alike. Metadata
// enters only by its size, so descriptions that differ in metadata values can share a hash and are
// told apart by DescriptionEqual.
struct DescriptionHash {
  std::size_t operator()(const ProfileStep* step) const noexcept {
    std::size_t hash = std::hash<std::string_view>{}(step->operation);
    // Folds each value into the running hash together with shifts of it, so a value's place in the
    // field sequence affects the result.
    const auto mix = [&](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6U) + (hash >> 2U); };
    mix(std::hash<std::string_view>{}(step->kernel));
    mix(static_cast<std::size_t>(step->kind));
    mix(step->phase);
    mix(step->epoch);
    mix(step->exchange_event_cycles);
    mix(step->metadata.size());
    return hash;
  }
};

// Compares the steps pointed to, not the pointers, so distinct samples with equal descriptions
// count as one key.
struct DescriptionEqual {
  bool operator()(const ProfileStep* a, const ProfileStep* b) const noexcept { return same_description(*a, *b); }
};

// The distinct step descriptions of all lanes, and each sample's index into
// them.
struct Descriptions {
  // Borrowed pointers to the first step seen with each description; they stay valid only while the
  // lanes' tiles do.
  std::vector<const ProfileStep*> distinct;
  // One index per sample in lane order, the same order as the lengths column.
  std::vector<std::uint32_t> of_sample;
};

Descriptions describe(std::span<const Lane> lanes, std::size_t samples) {
  Descriptions descriptions;
  descriptions.of_sample.reserve(samples);
  std::unordered_map<const ProfileStep*, std::uint32_t, DescriptionHash, DescriptionEqual> index;
  for (const auto& lane : lanes) {
    for (const auto& sample : lane.tile->samples) {
      const auto [found, inserted] =
          index.try_emplace(&sample.step, static_cast<std::uint32_t>(descriptions.distinct.size()));
      if (inserted) {
        descriptions.distinct.push_back(&sample.step);
      }
      descriptions.of_sample.push_back(found->second);
    }
  }
  return descriptions;
}

// Page-wide positions of the `count` longest samples as the lanes lay them
// out (a suspect sample left out lasts nothing there), longest first.
std::vector<std::size_t> longest_samples(std::span<const Lane> lanes, std::size_t count) {
  using Entry = std::pair<std::uint64_t, std::size_t>;  // cycles, position; the heap keeps the shortest on top
  // A min-heap: the shortest kept sample sits on top and is the one replaced. Storing max minus
  // position makes an earlier sample compare larger among equal cycles, so ties keep the earliest
  // positions.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  std::size_t position = 0;
  for (const auto& lane : lanes) {
    for (std::size_t index = 0; index < lane.laid_out->starts.size(); ++index) {
      const Entry entry{lane.laid_out->cycles(index), std::numeric_limits<std::size_t>::max() - position};
      if (heap.size() < count) {
        heap.push(entry);
      } else if (count > 0 && entry > heap.top()) {
        heap.pop();
        heap.push(entry);
      }
      ++position;
    }
  }
  std::vector<std::size_t> longest;
  // Pops shortest first, and the reverse puts the longest first. With count 2, cycles 5, 9, 7 at
  // positions 0, 1, 2 pop as 2 then 1, giving [1, 2].
  while (!heap.empty()) {
    longest.push_back(std::numeric_limits<std::size_t>::max() - heap.top().second);
    heap.pop();
  }
  std::ranges::reverse(longest);
  return longest;
}

// Writes the meta JSON and then one base64 element per column; samples_ totals every lane's
// samples so the per-sample label list can be reserved.
class DataWriter {
 public:
  DataWriter(std::span<const Lane> lanes, TextOutput& out) : lanes_(lanes), out_(out) {
    for (const auto& lane : lanes) {
      samples_ += lane.tile->samples.size();
    }
  }

  void write(const DataOptions& options) {
    const auto descriptions = describe(lanes_, samples_);
    // Indices up to 65535 fit in 16 bits, so at most 65536 distinct descriptions use the narrow
    // column; the page picks its array type from label_bytes.
    const bool narrow_labels = descriptions.distinct.size() <= std::numeric_limits<std::uint16_t>::max() + 1U;
    meta(options, descriptions.distinct, narrow_labels);

    // Sample counts per lane; the page sums them into each lane's first sample position.
    column("zor-tile-samples", [&](auto put) {
      for (const auto& lane : lanes_) {
        put(static_cast<std::uint32_t>(lane.tile->samples.size()));
      }
    });
    column("zor-tile-starts", [&](auto put) {
      for (const auto& lane : lanes_) {
        const auto& laid_out = *lane.laid_out;
        // Each lane's first start travels as the bit pattern of a double, which the page reads
        // back as Float64; an empty lane uses its timeline's end.
        put(std::bit_cast<std::uint64_t>(
            static_cast<double>(laid_out.starts.empty() ? laid_out.end : laid_out.starts.front())));
      }
    });
    column("zor-lengths", [&](auto put) {
      for_each_sample([&](const CycleSample&, const Lane& lane, std::size_t index) {
        put(static_cast<std::uint32_t>(lane.laid_out->cycles(index)));
      });
    });
    if (narrow_labels) {
      column("zor-labels", [&](auto put) {
        for (const auto label : descriptions.of_sample) {
          put(static_cast<std::uint16_t>(label));
        }
      });
    } else {
      column("zor-labels", [&](auto put) {
        for (const auto label : descriptions.of_sample) {
          put(label);
        }
      });
    }
    optional_columns();
  }

 private:
  // runs and lane_runs are written only on a page of two runs; the page script tells the two kinds
  // of page apart by whether lane_runs exists.
  void meta(const DataOptions& options, const std::vector<const ProfileStep*>& descriptions, bool narrow_labels) {
    out_.format("<script type=\"application/json\" id=\"zor-meta\">{{\"clock_hz\":{},\"tiles\":[", options.clock_hz);
    for (std::size_t index = 0; index < lanes_.size(); ++index) {
      out_.format("{}{}", index == 0 ? "" : ",", lanes_[index].tile->physical_tile);
    }
    out_.text("]");
    if (!options.run_names.empty()) {
      out_.text(",\"runs\":[");
      for (std::size_t index = 0; index < options.run_names.size(); ++index) {
        out_.text(index == 0 ? "" : ",");
        out_.json_string(options.run_names[index]);
      }
      out_.text("],\"lane_runs\":[");
      for (std::size_t index = 0; index < lanes_.size(); ++index) {
        out_.format("{}{}", index == 0 ? "" : ",", lanes_[index].run);
      }
      out_.text("]");
    }
    out_.format(",\"end\":{},\"label_bytes\":{},\"longest\":[", options.end, narrow_labels ? 2 : 4);
    const auto longest = longest_samples(lanes_, options.highlighted);
    for (std::size_t index = 0; index < longest.size(); ++index) {
      out_.format("{}{}", index == 0 ? "" : ",", longest[index]);
    }
    out_.text("],\"labels\":[");
    for (std::size_t index = 0; index < descriptions.size(); ++index) {
      const auto& step = *descriptions[index];
      // kind goes out as its number; the page names it through its KINDS table.
      out_.format("{}{{\"kind\":{},\"operation\":", index == 0 ? "" : ",", static_cast<unsigned>(step.kind));
      out_.json_string(step.operation);
      out_.text(",\"kernel\":");
      out_.json_string(step.kernel);
      out_.format(",\"phase\":{},\"epoch\":{},\"exchange_event_cycles\":{},\"metadata\":", step.phase, step.epoch,
                  step.exchange_event_cycles);
      json_fields::write(out_, step.metadata);
      out_.text("}");
    }
    out_.text("]}</script>\n");
  }

  // The columns that most reports do not need: gaps between samples,
  // positions that differ from `local_index`, and exchange activities.
  void optional_columns() {
    // A first pass decides which optional columns are needed; the page reads a column it cannot
    // find as null and skips it.
    bool gaps = false;
    bool renumbered = false;
    bool activities = false;
    for_each_sample([&](const CycleSample& sample, const Lane& lane, std::size_t index) {
      gaps = gaps || gap(lane, index) != 0;
      renumbered = renumbered || sample.step.local_index != index;
      activities = activities || !sample.step.exchange_activities.empty();
    });
    if (gaps) {
      column("zor-gaps", [&](auto put) {
        for_each_sample([&](const CycleSample&, const Lane& lane, std::size_t index) {
          put(static_cast<std::uint32_t>(gap(lane, index)));
        });
      });
    }
    if (renumbered) {
      column("zor-local-index", [&](auto put) {
        for_each_sample([&](const CycleSample& sample, const Lane&, std::size_t) { put(sample.step.local_index); });
      });
    }
    if (activities) {
      column("zor-activities", [&](auto put) {
        // position counts samples over all lanes without reset, so it is the page-wide sample
        // index. Each activity puts four values: sample, kind, start relative to its sample, and
        // length. A sample starting at 100 with an activity from 130 to 150 gives offset 30 and
        // length 20.
        std::uint32_t position = 0;
        for_each_sample([&](const CycleSample& sample, const Lane&, std::size_t) {
          for (const auto& activity : sample.step.exchange_activities) {
            put(position);
            put(static_cast<std::uint32_t>(activity.kind));
            put(activity.start_cycle - sample.start_cycle);
            put(activity.end_cycle - activity.start_cycle);
          }
          ++position;
        });
      });
    }
  }

  template <class Visit>
  void for_each_sample(Visit visit) const {
    for (const auto& lane : lanes_) {
      const auto& samples = lane.tile->samples;
      for (std::size_t index = 0; index < samples.size(); ++index) {
        visit(samples[index], lane, index);
      }
    }
  }

  // Cycles between the end of the sample before and this one's start on the
  // timeline; 0 for the first sample of a tile and for a derived report.
  [[nodiscard]] static std::uint64_t gap(const Lane& lane, std::size_t index) {
    if (index == 0) {
      return 0;
    }
    // A sample laid out from 120 after one ending at 100 has a gap of 20; the page adds the gap
    // before placing the sample.
    return lane.laid_out->starts[index] - lane.laid_out->ends[index - 1];
  }

  // One base64 element of little-endian values that `fill` hands to `put`.
  template <class Fill>
  void column(std::string_view id, Fill fill) {
    out_.format("<script type=\"application/octet-stream\" id=\"{}\">", id);
    Base64Output encoded(out_);
    fill([&](auto value) {
      // Each value is split into sizeof(value) bytes, lowest first, whatever the host's byte
      // order; a uint32 of 258 becomes 2, 1, 0, 0.
      std::array<std::uint8_t, sizeof(value)> bytes{};
      for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<std::uint8_t>(value >> (8U * index));
      }
      encoded.put(bytes);
    });
    // Ends the encoding before the element closes.
    encoded.finish();
    out_.text("</script>\n");
  }

  std::span<const Lane> lanes_;
  TextOutput& out_;
  std::size_t samples_ = 0;
};

}  // namespace

void write_data(std::span<const Lane> lanes, const DataOptions& options, TextOutput& out) {
  DataWriter(lanes, out).write(options);
}

}  // namespace zor::profile_page

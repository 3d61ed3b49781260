// The self-contained HTML page of a profile report: the fixed page around
// the summary and the samples packed in base64 columns.
#include <zor/package/profile_html.hpp>

#include "profile/json_fields.hpp"
#include "profile/profile_html_page.hpp"
#include "profile/profile_views.hpp"
#include "base/text_output.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>
#include <vector>

namespace zor {
namespace {

// Everything a sample's description shows except its position and its
// exchange activities, which the columns carry per sample.
bool same_description(const ProfileStep& a, const ProfileStep& b) {
  return a.kind == b.kind && a.phase == b.phase && a.epoch == b.epoch &&
         a.exchange_event_cycles == b.exchange_event_cycles && a.operation == b.operation && a.kernel == b.kernel &&
         a.metadata == b.metadata;
}

struct DescriptionHash {
  std::size_t operator()(const ProfileStep* step) const noexcept {
    std::size_t hash = std::hash<std::string_view>{}(step->operation);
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

struct DescriptionEqual {
  bool operator()(const ProfileStep* a, const ProfileStep* b) const noexcept { return same_description(*a, *b); }
};

// The distinct step descriptions of a report, and each sample's index into
// them.
struct Descriptions {
  std::vector<const ProfileStep*> distinct;
  std::vector<std::uint32_t> of_sample;
};

Descriptions describe(const ProfileReport& report, std::size_t samples) {
  Descriptions descriptions;
  descriptions.of_sample.reserve(samples);
  std::unordered_map<const ProfileStep*, std::uint32_t, DescriptionHash, DescriptionEqual> index;
  for (const auto& tile : report.tiles) {
    for (const auto& sample : tile.samples) {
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

// Report-wide positions of the `count` longest samples as `timeline` lays
// them out (a suspect sample left out lasts nothing there), longest first.
std::vector<std::size_t> longest_samples(const ProfileTimeline& timeline, std::size_t count) {
  using Entry = std::pair<std::uint64_t, std::size_t>;  // cycles, position; the heap keeps the shortest on top
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  std::size_t position = 0;
  for (const auto& tile : timeline.tiles) {
    for (std::size_t index = 0; index < tile.starts.size(); ++index) {
      const Entry entry{tile.cycles(index), std::numeric_limits<std::size_t>::max() - position};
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
  while (!heap.empty()) {
    longest.push_back(std::numeric_limits<std::size_t>::max() - heap.top().second);
    heap.pop();
  }
  std::ranges::reverse(longest);
  return longest;
}

class PageWriter {
 public:
  PageWriter(const ProfileReport& report, const ProfileTimeline& timeline, TextOutput& out)
      : report_(report), timeline_(timeline), out_(out) {
    for (const auto& tile : report.tiles) {
      samples_ += tile.samples.size();
    }
  }

  void write(const ProfileHtmlOptions& options) {
    const auto descriptions = describe(report_, samples_);
    const bool narrow_labels = descriptions.distinct.size() <= std::numeric_limits<std::uint16_t>::max() + 1U;
    out_.text(profile_page::HEAD);

    out_.text("<script type=\"application/json\" id=\"zor-meta\">{\"tiles\":[");
    for (std::size_t index = 0; index < report_.tiles.size(); ++index) {
      out_.format("{}{}", index == 0 ? "" : ",", report_.tiles[index].physical_tile);
    }
    out_.format("],\"end\":{},\"label_bytes\":{},\"longest\":[", timeline_.end, narrow_labels ? 2 : 4);
    const auto longest = longest_samples(timeline_, options.highlighted);
    for (std::size_t index = 0; index < longest.size(); ++index) {
      out_.format("{}{}", index == 0 ? "" : ",", longest[index]);
    }
    out_.text("],\"labels\":[");
    for (std::size_t index = 0; index < descriptions.distinct.size(); ++index) {
      const auto& step = *descriptions.distinct[index];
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

    column("zor-tile-samples", [&](auto put) {
      for (const auto& tile : report_.tiles) {
        put(static_cast<std::uint32_t>(tile.samples.size()));
      }
    });
    column("zor-tile-starts", [&](auto put) {
      for (const auto& tile : timeline_.tiles) {
        put(std::bit_cast<std::uint64_t>(
            static_cast<double>(tile.starts.empty() ? tile.end : tile.starts.front())));
      }
    });
    column("zor-lengths", [&](auto put) {
      for_each_sample([&](const CycleSample&, std::size_t tile, std::size_t index) {
        put(static_cast<std::uint32_t>(timeline_.tiles[tile].cycles(index)));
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

  // The columns that most reports do not need: gaps between samples,
  // positions that differ from `local_index`, and exchange activities.
  void optional_columns() {
    bool gaps = false;
    bool renumbered = false;
    bool activities = false;
    for_each_sample([&](const CycleSample& sample, std::size_t tile, std::size_t index) {
      gaps = gaps || gap(tile, index) != 0;
      renumbered = renumbered || sample.step.local_index != index;
      activities = activities || !sample.step.exchange_activities.empty();
    });
    if (gaps) {
      column("zor-gaps", [&](auto put) {
        for_each_sample([&](const CycleSample&, std::size_t tile, std::size_t index) {
          put(static_cast<std::uint32_t>(gap(tile, index)));
        });
      });
    }
    if (renumbered) {
      column("zor-local-index", [&](auto put) {
        for_each_sample([&](const CycleSample& sample, std::size_t, std::size_t) { put(sample.step.local_index); });
      });
    }
    if (activities) {
      column("zor-activities", [&](auto put) {
        std::uint32_t position = 0;
        for_each_sample([&](const CycleSample& sample, std::size_t, std::size_t) {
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

 private:
  template <class Visit>
  void for_each_sample(Visit visit) const {
    for (std::size_t tile = 0; tile < report_.tiles.size(); ++tile) {
      const auto& samples = report_.tiles[tile].samples;
      for (std::size_t index = 0; index < samples.size(); ++index) {
        visit(samples[index], tile, index);
      }
    }
  }

  // Cycles between the end of the sample before and this one's start on the
  // timeline; 0 for the first sample of a tile and for a derived report.
  [[nodiscard]] std::uint64_t gap(std::size_t tile, std::size_t index) const {
    if (index == 0) {
      return 0;
    }
    const auto& laid_out = timeline_.tiles[tile];
    return laid_out.starts[index] - laid_out.ends[index - 1];
  }

  // One base64 element of little-endian values that `fill` hands to `put`.
  template <class Fill>
  void column(std::string_view id, Fill fill) {
    out_.format("<script type=\"application/octet-stream\" id=\"{}\">", id);
    Base64Output encoded(out_);
    fill([&](auto value) {
      std::array<std::uint8_t, sizeof(value)> bytes{};
      for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<std::uint8_t>(value >> (8U * index));
      }
      encoded.put(bytes);
    });
    encoded.finish();
    out_.text("</script>\n");
  }

  const ProfileReport& report_;
  const ProfileTimeline& timeline_;
  TextOutput& out_;
  std::size_t samples_ = 0;
};

// Forwards to a TextOutput: the summary's JSON goes into the page through it.
class TextOutputSink final : public ByteSink {
 public:
  explicit TextOutputSink(TextOutput& out) : out_(out) {}
  Result<void> write(std::span<const std::uint8_t> bytes) override {
    out_.text({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return {};
  }

 private:
  TextOutput& out_;
};

}  // namespace

Result<void> write_profile_html(const ProfileReport& report, const ProfileTimeline& timeline,
                                const ProfileSummary& summary, const ProfileHtmlOptions& options, ByteSink& sink) {
  if (!timeline_fits(report, timeline) || !summary_fits(report, summary)) {
    return std::unexpected(foreign_view_error());
  }
  TextOutput out(sink);
  PageWriter(report, timeline, out).write(options);
  out.text("<script type=\"application/json\" id=\"zor-summary\">");
  // Writing into the page's own output cannot fail; a sink error shows in
  // `finish`.
  TextOutputSink summary_sink(out);
  const SummaryJsonOptions summary_options{
      .top = options.top, .order = SummaryOrder::Cycles, .tiles = false, .sample_tiles = {}};
  if (auto written = write_summary_json(report, timeline, summary, summary_options, summary_sink); !written) {
    return written;
  }
  out.text("</script>\n");
  out.text(profile_page::TAIL);
  return out.finish();
}

}  // namespace zor

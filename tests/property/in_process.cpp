/*
 * Checks one generated property case in process, comparing every path through the package library
 * against an independent reference and against each other. Checker::run validates the case, writes
 * it once, opens a view of those bytes, then runs the model, JSON, diff, tile image, extraction,
 * rule and profile checks in turn, appending each disagreement to the shared Findings list rather
 * than stopping. The free functions after it turn values and differences into short readable text
 * for those findings. They compare trace, summary JSON, profile warnings and .npy output with
 * reference results.
 */
#include "in_process.hpp"

#include "edits.hpp"
#include "reference.hpp"

#include <zor/package/chrome_trace.hpp>
#include <zor/package/debug_text.hpp>
#include <zor/package/diff.hpp>
#include <zor/package/extract.hpp>
#include <zor/package/json.hpp>
#include <zor/package/npy.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/string_sink.hpp>
#include <zor/package/warnings.hpp>

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

namespace zor::property {
namespace {

// Longest text, in bytes, that a finding quotes in full before it is cut by shortened.
constexpr std::size_t SHOWN = 600;

// Renders a result as "ok" or as its description, location and kind, so that expected and actual
// verdicts read alike in findings.
std::string shown(const Result<void>& result) {
  return result ? "ok"
                : fmt::format("{} at \"{}\" ({})", result.error().description(), result.error().location(),
                              fmt::streamed(result.error().kind()));
}

// Gives the size and a hex dump; the dump is cut after SHOWN characters, so large tensors still
// make one-line findings.
std::string shown_bytes(std::span<const std::uint8_t> bytes) {
  return fmt::format("{} bytes {}", bytes.size(), shortened(reference::hex(bytes)));
}

// Where an owned record and the view of it differ, field by field through
// every accessor; empty when they agree.
template <class Owned, class Viewed>
std::string view_difference(const Owned& owned, const Viewed& viewed, const std::string& path) {
  // Records are walked through their field table; the fold stops comparing once found is
  // non-empty, so only the first differing field is reported, with its path built from field
  // names.
  if constexpr (fields::Record<Owned>) {
    std::string found;
    // The number of entries in the record's field tuple sets the length of the index sequence
    // unrolled below.
    constexpr auto count = std::tuple_size_v<std::remove_cvref_t<decltype(fields::RecordFields<Owned>::fields)>>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((found.empty()
            ? (found = view_difference(owned.*(std::get<I>(fields::RecordFields<Owned>::fields).member),
                                       viewed.*(std::get<I>(fields::RecordFields<Viewed>::fields).member),
                                       path + "/" + std::string(std::get<I>(fields::RecordFields<Owned>::fields).name)))
            : found),
       ...);
    }
    (std::make_index_sequence<count>());
    return found;
  } else if constexpr (requires { owned.size(); } && !std::is_same_v<Owned, std::string> &&
                       !std::is_same_v<Owned, std::vector<std::uint8_t>>) {
    // Lists first compare lengths, since indexing past the shorter one would read out of range.
    if (owned.size() != viewed.size()) {
      return fmt::format("{}: {} elements, the view {}", path, owned.size(), viewed.size());
    }
    for (std::size_t index = 0; index < owned.size(); ++index) {
      if (auto found = view_difference(owned[index], viewed[index], fmt::format("{}/{}", path, index));
          !found.empty()) {
        return found;
      }
    }
    return {};
  } else if constexpr (std::is_same_v<Owned, std::vector<std::uint8_t>>) {
    return std::ranges::equal(owned, viewed) ? std::string() : fmt::format("{}: bytes differ", path);
  } else {
    // Scalars and strings end up here and must compare equal with ==.
    return owned == viewed ? std::string() : fmt::format("{}: the view holds another value", path);
  }
}

// Runs all checks for one case. It holds references to the case, its application and the findings
// list, so it must not outlive either. It is used once per case by check_in_process.
class Checker {
 public:
  Checker(const PropertyCase& input, Findings& findings)
      : input_(input), app_(input.application), findings_(findings) {}

  // Later checks need the written bytes and an open view, so each earlier failure adds one finding
  // and returns instead of going on with missing data.
  void run() {
    // An invalid generated case means the generator broke a rule. Nothing after it would test the
    // library.
    if (auto valid = app_.validate(); !valid) {
      add("generated case", "a generated case breaks a rule: " + shown(valid));
      return;
    }
    std::vector<std::uint8_t> bytes;
    if (auto written = app_.write(bytes); !written) {
      add("write", shown(written));
      return;
    }
    auto view = PackageView::open(bytes);
    if (!view) {
      add("view", "does not open: " + view.error().description());
      return;
    }
    model(bytes, *view);
    json(view->application());
    differences(bytes, view->application());
    tile_images(view->application());
    extraction(view->application());
    rules(bytes, view->application());
    profiles(view->application());
  }

 private:
  // Records one finding: a path naming the check and a detail text.
  void add(std::string path, std::string detail) { findings_.push_back({std::move(path), std::move(detail)}); }

  void model(const std::vector<std::uint8_t>& bytes, const PackageView& view) {
    std::vector<std::uint8_t> again;
    // Writing must be deterministic: a second write of the same application must give identical
    // bytes.
    if (!app_.write(again) || again != bytes) {
      add("write", "a second write gives other bytes");
    }
    const auto expected = reference::application_json(app_);
    // Each read path must give back an application equal to the original. On a mismatch the
    // finding names the first differing JSON field.
    const auto compare = [&](std::string path, const Result<Application>& got) {
      if (!got) {
        add(std::move(path), got.error().description());
      } else if (*got != app_) {
        add(std::move(path), json_difference(expected, reference::application_json(*got)));
      }
    };
    compare("write -> read", Application::read(bytes));
    compare("write -> decode", Application::decode(bytes));
    compare("view -> materialise", view.materialise());
    // The zero-copy accessors are checked field by field, which catches a view that materialises
    // correctly but serves a wrong value through some accessor.
    if (auto found = view_difference(app_, view.application(), ""); !found.empty()) {
      add("view accessors", found);
    }
    // A message one byte past a word boundary is read from a copy.
    std::vector<std::uint8_t> shifted(bytes.size() + 1);
    std::ranges::copy(bytes, shifted.begin() + 1);
    // The subspan starts at offset 1 of the buffer, so this uses read rather than open, and the
    // result must match the original just as the aligned view does.
    const auto unaligned = PackageView::read(std::span(shifted).subspan(1));
    if (!unaligned) {
      add("view of an unaligned message", unaligned.error().description());
    } else if (auto found = view_difference(app_, unaligned->application(), ""); !found.empty()) {
      add("view of an unaligned message", found);
    }
  }

  // The owned application and its view must serialise to the same JSON text, and that text must
  // match the reference JSON and read back to the same application.
  void json(const ApplicationView& view) {
    const auto text = zor::application_to_json(app_);
    if (zor::application_to_json(view) != text) {
      add("JSON of the view", "differs from the JSON of the application");
    }
    const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
      add("JSON", "not JSON: " + shortened(text));
    } else if (auto found = json_difference(reference::application_json(app_), parsed); !found.empty()) {
      add("JSON", found);
    }
    const auto back = zor::application_from_json(text);
    if (!back || *back != app_) {
      add("JSON -> application",
          back ? json_difference(reference::application_json(app_), reference::application_json(*back))
               : back.error().description());
    }
    zor::StringSink hex;
    // The hex-address form is written to a string sink, and reading it back must give the same
    // application as the plain form.
    static_cast<void>(zor::write_application_json(app_, hex, zor::JsonNumbers::HexAddresses));
    const auto from_hex = zor::application_from_json(hex.text());
    if (!from_hex || *from_hex != app_) {
      add("hex JSON -> application", from_hex ? "another application" : from_hex.error().description());
    }
  }

  void differences(const std::vector<std::uint8_t>& bytes, const ApplicationView& view) {
    // Diffing anything with itself, owned or viewed, must give an empty list.
    const auto same = diff(app_, app_);
    const auto same_view = diff(view, view);
    if (!same || !same->empty() || !same_view || !same_view->empty()) {
      add("diff with itself", "finds differences");
    }
    // One field, chosen by the case's pick, is changed in the written bytes. The owned and the
    // view diff must then each report exactly that one difference.
    const auto change = field_change(app_, input_.pick);
    const auto changed_bytes = edited(bytes, {change.edit});
    const auto changed = Application::decode(changed_bytes);
    const auto changed_view = PackageView::open(changed_bytes);
    if (!changed || !changed_view) {
      add("diff", "the changed package does not decode");
      return;
    }
    for (const auto& [path, found] :
         {std::pair{"diff of one changed field", diff(app_, *changed)},
          std::pair{"diff of one changed field (view)", diff(view, changed_view->application())}}) {
      // A byte-field change must come back as a Bytes difference at the same offset; any other
      // change must come back as Changed, and always at the edit's path.
      const bool one =
          found && found->size() == 1 && found->front().path == change.edit.path &&
          (change.bytes ? found->front().kind == Difference::Kind::Bytes && found->front().offset == change.byte_offset
                        : found->front().kind == Difference::Kind::Changed);
      if (!one) {
        std::string lines;
        // On failure every reported difference is listed, or none when the diff itself failed.
        for (const auto& difference : found.value_or(std::vector<Difference>{})) {
          lines += "\n  " + difference_line(difference);
        }
        add(path, fmt::format("expected one difference at {}{}, found:{}", change.edit.path,
                              change.bytes ? fmt::format(" (byte {})", change.byte_offset) : "", lines));
      }
    }
  }

  // Checks the tile image of every physical tile number used, plus one number no tile uses, so the
  // refusal path is tested too.
  void tile_images(const ApplicationView& view) {
    std::set<std::uint32_t> numbers;
    for (const auto& tile : app_.tiles) {
      numbers.insert(tile.physical_tile);
    }
    // Finds the smallest unused number; for tiles 0, 1 and 3 the loop stops at 2.
    std::uint32_t unknown = 0;
    while (numbers.contains(unknown)) {
      ++unknown;
    }
    numbers.insert(unknown);
    for (const auto number : numbers) {
      const auto expected = reference::tile_image(app_, number);
      for (const auto& [path, got] : {std::pair{"tile_image", app_.tile_image(number)},
                                      std::pair{"tile_image (view)", view.tile_image(number)}}) {
        // Success must give equal bytes, and a refusal must give exactly the reference's message.
        const bool same = expected ? got && *got == *expected : !got && got.error().description() == expected.error();
        if (!same) {
          add(path,
              fmt::format("tile {}: expected {}, got {}", number, expected ? shown_bytes(*expected) : expected.error(),
                          got ? shown_bytes(*got) : got.error().description()));
        }
      }
    }
  }

  void extraction(const ApplicationView& view) {
    // Inputs and weights are extracted from both the owned application and the view, and both must
    // agree with the reference bytes or refusal.
    for (const auto* list : {&app_.inputs, &app_.weights}) {
      for (const auto& binding : *list) {
        const auto expected = reference::extract_binding(app_, binding);
        for (const auto& [path, got] : {std::pair{"extract_binding", extract_binding(app_, binding.name)},
                                        std::pair{"extract_binding (view)", extract_binding(view, binding.name)}}) {
          agree(path, visible(binding.name), expected, got);
        }
        // The .npy check runs only when the reference produced bytes to wrap.
        if (expected) {
          npy(binding, *expected);
        }
      }
    }
    for (std::size_t position = 0; position < app_.outputs.size(); ++position) {
      const auto& name = app_.outputs[position].name;
      // Outputs are extracted from the case's run output buffer, not from the package alone.
      const auto expected = reference::extract_output(app_, position, input_.run_output);
      for (const auto& [path, got] :
           {std::pair{"extract_output", extract_output(app_, name, input_.run_output)},
            std::pair{"extract_output (view)", extract_output(view, name, input_.run_output)}}) {
        agree(path, visible(name), expected, got);
      }
      // Asking extract_binding for an output's name must fail with a message that mentions "is an
      // output".
      const auto refused = extract_binding(app_, name);
      if (refused || refused.error().description().find("is an output") == std::string::npos) {
        add("extract_binding of an output", visible(name) + " is not refused as an output");
      }
    }
  }

  // Agreement means equal bytes on success. On refusal, reference::describes must accept the
  // library's message for the expected refusal kind.
  void agree(const std::string& path, const std::string& binding,
             const std::expected<std::vector<std::uint8_t>, reference::Refusal>& expected,
             const Result<std::vector<std::uint8_t>>& got) {
    const bool same =
        expected ? got && *got == *expected : !got && reference::describes(expected.error(), got.error().description());
    if (!same) {
      add(path, fmt::format("{}: expected {}, got {}", binding,
                            expected ? shown_bytes(*expected) : std::string(reference::refusal_name(expected.error())),
                            got ? shown_bytes(*got) : got.error().description()));
    }
  }

  // Builds the .npy layout from the binding's dtype and shape and the extracted size. The written
  // file is then checked by npy_difference.
  void npy(const Binding& binding, const std::vector<std::uint8_t>& bytes) {
    zor::StringSink sink;
    const auto layout = npy_layout(binding.dtype, binding.shape, bytes.size());
    if (auto written = write_npy(sink, layout, bytes); !written) {
      add("write_npy", visible(binding.name) + ": " + written.error().description());
      return;
    }
    if (auto found = npy_difference(sink.text(), binding, bytes); !found.empty()) {
      add("write_npy", visible(binding.name) + ": " + found);
    }
  }

  void rules(const std::vector<std::uint8_t>& bytes, const ApplicationView& view) {
    // Warnings must be the same from the owned application and the view, and must match the
    // reference warnings up to the message text the reference names.
    const auto expected = reference::warnings(app_);
    const auto owned = package_warnings(app_);
    const auto viewed = package_warnings(view);
    if (!owned || !viewed || *owned != *viewed) {
      add("package_warnings (view)", "differ from those of the application");
    }
    if (owned) {
      if (auto found = warnings_difference(*owned, expected); !found.empty()) {
        add("package_warnings", found);
      }
    }
    // The case's pick chooses one rule to break among those the application's records allow. The
    // edits are applied to the valid bytes without any check.
    const auto broken = mutation(app_, input_.pick);
    const auto mutated = edited(bytes, broken.edits);
    const auto decoded = Application::decode(mutated);
    const auto read = Application::read(mutated);
    const auto opened = PackageView::read(mutated);
    const auto path = "rule: " + broken.name;
    // A UTF-8 break must already fail decoding, at the expected location and with the expected
    // UTF-8 error position.
    if (broken.kind == PackageError::Kind::Utf8) {
      const bool same = !decoded && decoded.error().kind() == PackageError::Kind::Utf8 &&
                        decoded.error().location() == broken.location && decoded.error().utf8() != nullptr &&
                        *decoded.error().utf8() == *broken.utf8;
      if (!same) {
        add(path, fmt::format("expected a UTF-8 error at {}, got {}", broken.location,
                              decoded ? "a package" : shown(std::unexpected(decoded.error()))));
      }
    } else {
      // Other rules may pass decoding, so the verdict is decode and then validate, and it must
      // match the expected kind, message and location exactly.
      const auto verdict = decoded ? decoded->validate() : Result<void>(std::unexpected(decoded.error()));
      if (verdict || verdict.error().kind() != broken.kind || verdict.error().description() != broken.description ||
          verdict.error().location() != broken.location) {
        add(path,
            fmt::format("expected {} at \"{}\", got {}", visible(broken.description), broken.location, shown(verdict)));
      }
    }
    // read and PackageView::read are held to the same verdict as decode then validate: when it
    // fails, both must fail with an equal error; when it passes, neither may succeed.
    const auto first = decoded ? decoded->validate() : Result<void>(std::unexpected(decoded.error()));
    if (first && (read || opened)) {
      add(path, "read accepts the broken package");
    } else if (!first && (read || opened || read.error() != first.error() || opened.error() != first.error())) {
      add(path, fmt::format("read and the view say otherwise: {} / {}", read ? "ok" : read.error().description(),
                            opened ? "ok" : opened.error().description()));
    }
  }

  // The warnings only one side has, or where the order differs.
  static std::string warnings_difference(const std::vector<Warning>& got,
                                         const std::vector<reference::ExpectedWarning>& expected) {
    // A warning matches when kind and location agree and its message contains the expected names
    // text.
    const auto same = [](const Warning& warning, const reference::ExpectedWarning& wanted) {
      return warning.kind == wanted.kind && warning.location == wanted.location &&
             warning.message.find(wanted.names) != std::string::npos;
    };
    // An in-order match means no finding. Otherwise each expected warning greedily claims the
    // first unclaimed equal one, to tell missing warnings from extra ones.
    if (std::ranges::equal(got, expected, same)) {
      return {};
    }
    std::vector<bool> matched(got.size(), false);
    std::string missing;
    for (const auto& wanted : expected) {
      const auto found = std::ranges::find_if(got, [&](const Warning& warning) {
        return !matched[static_cast<std::size_t>(&warning - got.data())] && same(warning, wanted);
      });
      if (found == got.end()) {
        missing += fmt::format("\n  missing: {} at {}{}", warning_name(wanted.kind), wanted.location,
                               wanted.names.empty() ? "" : " naming " + wanted.names);
      } else {
        matched[static_cast<std::size_t>(found - got.begin())] = true;
      }
    }
    for (std::size_t index = 0; index < got.size(); ++index) {
      if (!matched[index]) {
        missing += fmt::format("\n  unexpected: {} at {}: {}", warning_name(got[index].kind), got[index].location,
                               got[index].message);
      }
    }
    // When every warning was claimed but the in-order comparison failed, only the order differs.
    return missing.empty() ? "the same warnings in another order" : missing;
  }

  // The profile report from the owned application and from the view must both match the reference,
  // built from the case's run output and clock rate. A refusal must carry the reference's message.
  void profiles(const ApplicationView& view) {
    const auto expected = reference::profile_report(app_, input_.run_output, input_.clock_hz);
    for (const auto& [path, got] :
         {std::pair{"profile_report", app_.profile_report(input_.run_output, input_.clock_hz)},
          std::pair{"profile_report (view)", view.profile_report(input_.run_output, input_.clock_hz)}}) {
      const bool same = expected ? got && *got == *expected : !got && got.error().description() == expected.error();
      if (!same) {
        add(path,
            fmt::format("expected {}, got {}", expected ? "a report" : expected.error(),
                        got ? fmt::format("a report of {} tiles", got->tiles.size()) : got.error().description()));
      }
    }
    // Timelines, summaries and traces are checked for the derived report when there is one, and
    // always for the case's free report, which does not come from the application.
    if (expected) {
      report_paths("derived report", *expected);
    }
    report_paths("free report", input_.free_report);
  }

  void report_paths(const std::string& which, const ProfileReport& report) {
    std::vector<std::uint8_t> bytes;
    const auto written = report.write(bytes);
    // A failed write counts as a failed read, so one finding covers both.
    const auto read = written ? ProfileReport::read(bytes) : Result<ProfileReport>(std::unexpected(written.error()));
    if (!read || *read != report) {
      add(which + ": write -> read", read ? "another report" : read.error().description());
    }
    // Every report is laid out with both time origins, and each layout is compared with the
    // reference timeline.
    for (const auto origin : {TimeOrigin::Shared, TimeOrigin::PerTile}) {
      const auto path = fmt::format("{}, {} origin", which, time_origin_name(origin));
      const auto expected = reference::timeline(report, origin);
      const auto got = profile_timeline(report, origin);
      if (got.origin_counter != expected.origin_counter || got.tiles != expected.tiles || got.end != expected.end ||
          got.suspects != expected.suspects || got.unsynchronised != expected.unsynchronised) {
        // Names the first tile whose starts differ. When one tile list is a prefix of the other
        // this is the shorter length, and the missing side prints as empty.
        const auto tile =
            static_cast<std::size_t>(std::ranges::mismatch(got.tiles, expected.tiles).in2 - expected.tiles.begin());
        add(path + ": timeline",
            fmt::format(
                "origin counter {}, expected {}; end {}, expected {}; tile #{} starts at [{}], expected [{}]",
                got.origin_counter, expected.origin_counter, got.end, expected.end, tile,
                tile < got.tiles.size() ? fmt::format("{}", fmt::join(got.tiles[tile].starts, ", ")) : "",
                tile < expected.tiles.size() ? fmt::format("{}", fmt::join(expected.tiles[tile].starts, ", ")) : ""));
      }
      if (auto found = profile_warnings_difference(got.warnings, expected.warnings); !found.empty()) {
        add(path + ": timeline warnings", found);
      }
      const auto figures = summarize_profile(report, got);
      const auto expected_figures = reference::summary(report, expected);
      zor::StringSink sink;
      // top = 0 asks for every group, and per-tile loads are included, so summary_json_difference
      // below is called with top 0 to match.
      if (auto json = write_summary_json(
              report, got, figures,
              SummaryJsonOptions{.top = 0, .order = SummaryOrder::Cycles, .tiles = true, .sample_tiles = {}}, sink);
          !json) {
        add(path + ": summary JSON", json.error().description());
      } else if (auto found = summary_json_difference(nlohmann::json::parse(sink.text(), nullptr, false),
                                                      expected_figures, expected, 0);
                 !found.empty()) {
        add(path + ": summary", found);
      }
      // A trace is written only for the shared origin. Both sides must then agree on whether a
      // trace could be made, and on the refusal message.
      if (origin == TimeOrigin::Shared) {
        zor::StringSink trace;
        const auto traced = write_chrome_trace(report, got, trace);
        const auto reference_trace = reference::trace(report, expected);
        if (!traced || !reference_trace) {
          if (traced.has_value() != reference_trace.has_value() ||
              (!traced && traced.error().description() != reference_trace.error())) {
            add(path + ": trace",
                fmt::format("expected {}, got {}", reference_trace ? "a trace" : reference_trace.error(),
                            traced ? "a trace" : traced.error().description()));
          }
        } else if (auto found = trace_difference(trace.text(), report); !found.empty()) {
          add(path + ": trace", found);
        }
      }
    }
  }

  // References only: the checker reads the case and appends to findings, which both belong to the
  // caller.
  const PropertyCase& input_;
  const Application& app_;
  Findings& findings_;
};

// Reads one profile warning as text for findings. KINDS is indexed by the warning's kind, and at
// throws if the kind lies past the three listed.
std::string warning_text(const ProfileWarning& warning) {
  static constexpr std::array<std::string_view, 3> KINDS{"backward", "zero length", "all zero"};
  return fmt::format("{} on tile #{} samples {}..{} ({} -> {})", KINDS.at(static_cast<std::size_t>(warning.kind)),
                     warning.tile_index, warning.first_sample, warning.last_sample, warning.from_counter,
                     warning.to_counter);
}

}  // namespace

std::string visible(std::string_view text) {
  std::string out = "\"";
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<std::uint8_t>(text[index]);
    // Past the end, next and after are 0, which no escape test below accepts.
    const auto next = index + 1 < text.size() ? static_cast<std::uint8_t>(text[index + 1]) : 0;
    const auto after = index + 2 < text.size() ? static_cast<std::uint8_t>(text[index + 2]) : 0;
    if (byte == '"' || byte == '\\') {
      out += fmt::format("\\{}", static_cast<char>(byte));
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      out += fmt::format("\\u{:04x}", next);
      ++index;
    } else if (byte == 0xe2 && next == 0x80 && (after == 0xa8 || after == 0xa9)) {
      out += fmt::format("\\u20{:02x}", after - 0x80);
      index += 2;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out + "\"";
}

// For example, a 1000-byte text keeps its first 600 bytes followed by "... (400 more bytes)".
std::string shortened(std::string_view text) {
  return text.size() <= SHOWN ? std::string(text)
                              : fmt::format("{}... ({} more bytes)", text.substr(0, SHOWN), text.size() - SHOWN);
}

// Reports only the first operation of a JSON patch from a to b. Its path is looked up in both
// documents, and "nothing" is shown where the path exists on one side only, as for an added or
// removed member.
std::string json_difference(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
  if (a == b) {
    return {};
  }
  const auto patch = nlohmann::ordered_json::diff(a, b);
  const auto& first = patch.front();
  const auto path = first.value("path", std::string());
  const auto pointer = nlohmann::ordered_json::json_pointer(path);
  return fmt::format("at {}: {} -> {}", path, a.contains(pointer) ? shortened(a.at(pointer).dump()) : "nothing",
                     b.contains(pointer) ? shortened(b.at(pointer).dump()) : "nothing");
}

// Warnings must already come sorted by tile and then by first sample. After that check both lists
// are fully sorted, so warnings at the same place may come in any order.
std::string profile_warnings_difference(std::vector<ProfileWarning> got, std::vector<ProfileWarning> expected) {
  const auto place = [](const ProfileWarning& warning) { return std::pair(warning.tile_index, warning.first_sample); };
  const auto all = [](const std::vector<ProfileWarning>& warnings) {
    std::string text;
    for (const auto& warning : warnings) {
      text += "\n  " + warning_text(warning);
    }
    return text;
  };
  if (!std::ranges::is_sorted(got, {}, place)) {
    return "not by tile, then by sample:" + all(got);
  }
  const auto order = [](const ProfileWarning& warning) {
    return std::tuple(warning.tile_index, warning.first_sample, warning.kind, warning.last_sample, warning.from_counter,
                      warning.to_counter);
  };
  std::ranges::sort(got, {}, order);
  std::ranges::sort(expected, {}, order);
  if (got == expected) {
    return {};
  }
  return fmt::format("expected:{}\ngot:{}", all(expected), all(got));
}

// Compares the summary JSON with reference figures and keeps only the first mismatch found. The
// order is scalar fields, groups, load balance, then per-tile loads, and warnings are checked
// last.
std::string summary_json_difference(const nlohmann::json& got, const ProfileSummary& expected,
                                    const ProfileTimeline& laid_out, std::size_t top) {
  if (got.is_discarded() || !got.is_object()) {
    return "not a JSON object";
  }
  std::string found;
  // Compares through nlohmann::json, so a wrong number type or a missing key shows as a mismatch
  // with both values dumped.
  const auto check = [&](const std::string& what, const nlohmann::json& value, auto wanted) {
    if (found.empty() && value != nlohmann::json(wanted)) {
      found = fmt::format("{}: {}, expected {}", what, value.dump(), nlohmann::json(wanted).dump());
    }
  };
  // A missing key or a non-object parent yields JSON null instead of throwing, so absent fields
  // become ordinary mismatches.
  const auto at = [&](const nlohmann::json& object, const char* key) {
    return object.is_object() && object.contains(key) ? object.at(key) : nlohmann::json();
  };
  check("clock_hz", at(got, "clock_hz"), expected.clock_hz);
  check("origin_counter", at(got, "origin_counter"), laid_out.origin_counter);
  check("tiles", at(got, "tiles"), expected.tiles);
  check("tiles_profiled", at(got, "tiles_profiled"), expected.tiles_profiled);
  check("steps", at(got, "steps"), expected.steps);
  check("total_cycles", at(got, "total_cycles"), expected.total_cycles);
  check("busy_cycles", at(got, "busy_cycles"), expected.busy_cycles);
  check("work_cycles", at(got, "work_cycles"), expected.work_cycles);
  check("wait_cycles", at(got, "wait_cycles"), expected.wait_cycles);
  check("suspect_steps", at(got, "suspect_steps"), expected.suspect_steps);
  check("elapsed_cycles", at(got, "elapsed_cycles"), expected.elapsed_cycles);
  for (const auto& [key, groups] :
       {std::pair{"by_kind", &expected.by_kind}, std::pair{"by_operation", &expected.by_operation},
        std::pair{"by_kernel", &expected.by_kernel}}) {
    // With top 0 every group is expected; otherwise only the first top groups are, in the
    // reference's order.
    const auto shown = top == 0 ? groups->size() : std::min(top, groups->size());
    nlohmann::json wanted = nlohmann::json::array();
    for (std::size_t index = 0; index < shown; ++index) {
      const auto& group = (*groups)[index];
      wanted.push_back({group.name, group.steps, group.cycles, group.max_cycles});
    }
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& group : at(got, key)) {
      listed.push_back({at(group, "name"), at(group, "steps"), at(group, "cycles"), at(group, "max_cycles")});
    }
    check(key, listed, wanted);
  }
  const auto balance = at(got, "load_balance");
  check("min_work_cycles", at(balance, "min_work_cycles"), expected.balance.min_work);
  check("median_work_cycles", at(balance, "median_work_cycles"), expected.balance.median_work);
  check("max_work_cycles", at(balance, "max_work_cycles"), expected.balance.max_work);
  const auto mean = at(balance, "mean_work_cycles");
  // The mean is a floating value and is compared with a relative tolerance of 1e-9, which becomes
  // absolute below 1; a mean of 5e6 may be off by 0.005.
  if (found.empty() && (!mean.is_number() || std::abs(mean.get<double>() - expected.balance.mean_work) >
                                                 1e-9 * std::max(1.0, expected.balance.mean_work))) {
    found = fmt::format("mean_work_cycles: {}, expected {}", mean.dump(), expected.balance.mean_work);
  }
  // Per-tile loads are compared only when the output includes them.
  if (got.contains("tile_loads")) {
    nlohmann::json wanted = nlohmann::json::array();
    for (const auto& tile : expected.by_tile) {
      wanted.push_back({tile.physical_tile, tile.steps, tile.cycles, tile.busy_cycles, tile.work_cycles,
                        tile.wait_cycles, tile.max_cycles, tile.start, tile.end, tile.warnings});
    }
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& tile : at(got, "tile_loads")) {
      listed.push_back({at(tile, "physical_tile"), at(tile, "steps"), at(tile, "cycles"), at(tile, "busy_cycles"),
                        at(tile, "work_cycles"), at(tile, "wait_cycles"), at(tile, "max_cycles"), at(tile, "start_cycle"), at(tile, "end_cycle"), at(tile, "warnings")});
    }
    check("tile_loads", listed, wanted);
  }
  if (!found.empty()) {
    return found;
  }
  static constexpr std::array<std::string_view, 3> KINDS{"backward", "zero_length", "all_zero"};
  std::vector<ProfileWarning> listed;
  for (const auto& warning : at(got, "warnings")) {
    // Kind names are mapped back to their position in KINDS, so the parsed warnings can go through
    // profile_warnings_difference.
    const auto kind = std::ranges::find(KINDS, at(warning, "kind").get<std::string>()) - KINDS.begin();
    listed.push_back(ProfileWarning{.kind = static_cast<ProfileWarningKind>(kind),
                                    .tile_index = at(warning, "tile_index").get<std::size_t>(),
                                    .physical_tile = at(warning, "physical_tile").get<std::uint32_t>(),
                                    .first_sample = at(warning, "first_sample").get<std::size_t>(),
                                    .last_sample = at(warning, "last_sample").get<std::size_t>(),
                                    .from_counter = at(warning, "from_counter").get<std::uint32_t>(),
                                    .to_counter = at(warning, "to_counter").get<std::uint32_t>()});
  }
  if (auto difference = profile_warnings_difference(listed, expected.warnings); !difference.empty()) {
    return "warnings: " + difference;
  }
  return {};
}

// Checks a Chrome trace text against a shared-origin reference trace rebuilt here from the report.
// Metadata events are ignored and exchange events are only counted. Complete events are compared
// in order as steps, and the rest are compared as warnings after sorting.
std::string trace_difference(std::string_view trace, const ProfileReport& report) {
  const auto parsed = nlohmann::json::parse(trace, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("traceEvents")) {
    return "not a trace: " + shortened(trace);
  }
  const auto laid_out = reference::timeline(report, TimeOrigin::Shared);
  const auto expected = reference::trace(report, laid_out);
  std::vector<reference::TraceEvent> steps;
  std::vector<reference::TraceEvent> warnings;
  std::size_t activities = 0;
  // Trace times are microseconds; converting to whole nanoseconds rounds, and the limit is the
  // largest uint64 written as a double, so values at or above it clamp instead of overflowing the
  // cast.
  const auto nanoseconds = [](const nlohmann::json& microseconds) {
    const double value = std::round(microseconds.get<double>() * 1000.0);
    return value >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                           : static_cast<std::uint64_t>(value);
  };
  for (const auto& event : parsed.at("traceEvents")) {
    const auto phase = event.value("ph", "");
    const auto category = event.value("cat", "");
    // Metadata events name tracks and have no time, so they take no part in the comparison.
    if (phase == "M") {
      continue;
    }
    if (category == "exchange") {
      ++activities;
      continue;
    }
    reference::TraceEvent seen{.track = event.value("tid", std::uint64_t{0}),
                               .name = event.value("name", ""),
                               .category = category,
                               .start_ns = nanoseconds(event.at("ts")),
                               .duration_ns = std::nullopt};
    // Only complete events carry a duration, and the reference marks its step events the same way,
    // by having one.
    if (phase == "X") {
      seen.duration_ns = nanoseconds(event.at("dur"));
      steps.push_back(std::move(seen));
    } else {
      warnings.push_back(std::move(seen));
    }
  }
  std::vector<reference::TraceEvent> expected_steps;
  std::vector<reference::TraceEvent> expected_warnings;
  for (const auto& event : expected->events) {
    (event.duration_ns ? expected_steps : expected_warnings).push_back(event);
  }
  // Times pass through decimal microseconds: a nanosecond either way is the
  // text's rounding, not a misplaced event.
  const auto close = [](const reference::TraceEvent& a, const reference::TraceEvent& b) {
    const auto near = [](std::uint64_t x, std::uint64_t y) {
      // The tolerance is 1 ns up to 2^51 ns and grows as one part in 2^50 of the larger value
      // beyond that, where a double can no longer hold every nanosecond.
      const auto tolerance = std::max<std::uint64_t>(1, std::max(x, y) >> 50U);
      return (x > y ? x - y : y - x) <= tolerance;
    };
    return a.track == b.track && a.name == b.name && a.category == b.category && near(a.start_ns, b.start_ns) &&
           a.duration_ns.has_value() == b.duration_ns.has_value() &&
           (!a.duration_ns || near(*a.duration_ns, *b.duration_ns));
  };
  const auto show = [](const reference::TraceEvent& event) {
    return fmt::format("{} {} on track {} at {} ns for {} ns", visible(event.name), event.category, event.track,
                       event.start_ns, event.duration_ns.value_or(0));
  };
  // Steps must match position by position; the first one missing or differing is reported with
  // both sides.
  for (std::size_t index = 0; index < std::max(steps.size(), expected_steps.size()); ++index) {
    if (index >= steps.size() || index >= expected_steps.size() || !close(steps[index], expected_steps[index])) {
      return fmt::format("step event {}: expected {}, got {}", index,
                         index < expected_steps.size() ? show(expected_steps[index]) : "none",
                         index < steps.size() ? show(steps[index]) : "none");
    }
  }
  // Warning events are compared as sets: each list is sorted by track, start and name before the
  // element-wise check.
  const auto order = [](const reference::TraceEvent& event) {
    return std::tuple(event.track, event.start_ns, event.name);
  };
  std::ranges::sort(warnings, {}, order);
  std::ranges::sort(expected_warnings, {}, order);
  if (warnings.size() != expected_warnings.size() || !std::ranges::equal(warnings, expected_warnings, close)) {
    std::string lines;
    for (const auto& event : expected_warnings) {
      lines += "\n  expected " + show(event);
    }
    for (const auto& event : warnings) {
      lines += "\n  got " + show(event);
    }
    return "warning events differ:" + lines;
  }
  // Exchange events are only counted, against the number of exchange activities the reference lays
  // out.
  if (activities != expected->activities) {
    return fmt::format("{} exchange events for {} exchange activities", activities, expected->activities);
  }
  return {};
}

// Where an .npy file differs from the binding's bytes in its form.
std::string npy_difference(std::string_view file, const Binding& binding, std::span<const std::uint8_t> bytes) {
  // Checks the NumPy format: the magic, then the version byte, then a little-endian header length
  // of two bytes in version 1 or four in version 2.
  const auto form = reference::npy_form(binding, bytes.size());
  if (file.size() < 10 || file.substr(0, 6) != "\x93NUMPY") {
    return "no .npy magic";
  }
  const bool wide = file[6] == 2;
  std::size_t length = 0;
  for (std::size_t index = 0; index < (wide ? 4U : 2U); ++index) {
    length |= std::size_t{static_cast<std::uint8_t>(file[8 + index])} << (8 * index);
  }
  // The data starts after the header, at a multiple of 64. For example, a version 1 header of 118
  // bytes gives 10 + 118 = 128.
  const std::size_t start = (wide ? 12 : 10) + length;
  if (start > file.size() || start % 64 != 0) {
    return fmt::format("header of {} bytes", length);
  }
  const auto header = file.substr(wide ? 12 : 10, length);
  // A one-dimensional shape needs a trailing comma, as in Python, so a shape of 4 must appear as
  // "(4,)".
  const auto shape =
      form.shape.size() == 1 ? fmt::format("({},)", form.shape[0]) : fmt::format("({})", fmt::join(form.shape, ", "));
  if (header.find(fmt::format("'descr': '{}'", form.descr)) == std::string_view::npos ||
      header.find(fmt::format("'shape': {}", shape)) == std::string_view::npos ||
      header.find("'fortran_order': False") == std::string_view::npos) {
    return fmt::format("header {}, expected descr {} and shape {}", visible(header), form.descr, shape);
  }
  // After the header the file must hold exactly the binding's bytes and nothing more.
  if (!std::ranges::equal(file.substr(start), bytes,
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    return "the data differs";
  }
  return {};
}

// Entry point for one case: appends every disagreement found to findings and returns nothing.
void check_in_process(const PropertyCase& input, Findings& findings) { Checker(input, findings).run(); }

}  // namespace zor::property

/*
 * Compares two packages or two profile reports field by field and exits as diff(1) does.
 * DiffCommand::run loads both files through load_package_or_report and refuses a pair of different
 * kinds. It then hands both contents to zor::diff and checks that neither mapped file changed
 * before it trusts the result. The list of differences is shown in one of three forms: a single
 * "differ" line for --brief, a JSON document built by difference_json and value_json, or lines
 * from colored_line ended by summary_line. Every failure goes through trouble, which reports it
 * and gives exit code 2.
 */
#include "color.hpp"
#include "command.hpp"
#include "error_lines.hpp"
#include "json_document.hpp"

#include <zor/package/diff.hpp>
#include <zor/package/package_view.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace zorpkg {
namespace {

// Like diff(1): 0 when the inputs are equal, 1 when they differ, 2 when
// they could not be compared.
constexpr int EXIT_EQUAL = 0;
constexpr int EXIT_DIFFERENT = 1;
constexpr int EXIT_TROUBLE = 2;

struct DiffOptions {
  std::string old_file;
  std::string new_file;
  bool json = false;
  bool brief = false;
};

// The name of a kind as the JSON "kind" field shows it; a value outside the four enumerators falls
// back to "changed".
std::string_view kind_name(zor::Difference::Kind kind) {
  switch (kind) {
    case zor::Difference::Kind::Changed:
      return "changed";
    case zor::Difference::Kind::Added:
      return "added";
    case zor::Difference::Kind::Removed:
      return "removed";
    case zor::Difference::Kind::Bytes:
      return "bytes";
  }
  return "changed";
}

// The closing line of the text form, where total is the number of differences. Example: 3
// differences, of which 1 is changed, 1 added and 1 a run of 5 bytes, give "3 differences: 1
// changed, 1 added, 0 removed, 1 byte range (5 bytes)".
std::string summary_line(const zor::DifferenceCounts& counts, std::size_t total) {
  if (total == 0) {
    return "no differences\n";
  }
  return fmt::format("{} difference{}: {} changed, {} added, {} removed, {} byte range{} ({} byte{})\n", total,
                     total == 1 ? "" : "s", counts.changed, counts.added, counts.removed, counts.byte_runs,
                     counts.byte_runs == 1 ? "" : "s", counts.bytes, counts.bytes == 1 ? "" : "s");
}

// A value as the line shows it, for JSON: a number in decimal or hex (an
// address, a byte) as a JSON number; anything else (a quoted text, an
// enumerator, an element in short) as a string; nothing as null.
nlohmann::ordered_json value_json(const std::string& shown) {
  // An empty string is the side that has no value, and it becomes null.
  if (shown.empty()) {
    return nullptr;
  }
  const bool hex = shown.starts_with("0x");
  const std::string_view digits = std::string_view(shown).substr(hex ? 2 : 0);
  std::uint64_t number = 0;
  // Example: "0x4c000" parses in base 16 to 311296 and "12" in base 10 to 12. "0x" alone leaves no
  // digits, and "12abc", "-3" or a number past 64 bits fail the full-consumption test, so each of
  // these stays a string.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, hex ? 16 : 10);
  if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
    return number;
  }
  return shown;
}

// The line of `difference`, what was removed in red and what was added in
// green when `color` is on.
std::string colored_line(const zor::Difference& difference, bool color) {
  const auto line = zor::difference_line(difference);
  if (!color) {
    return text_line(line);
  }
  switch (difference.kind) {
    case zor::Difference::Kind::Removed:
      return paint(escape_controls(line), Color::Red, true) + "\n";
    case zor::Difference::Kind::Added:
      return paint(escape_controls(line), Color::Green, true) + "\n";
    case zor::Difference::Kind::Changed:
    case zor::Difference::Kind::Bytes:
      break;
  }
  // "PATH: BEFORE -> AFTER", with both sides coloured where the line reads
  // so; any other line as it is.
  const auto prefix = difference.path + ": ";
  // The two sides are painted only when difference_line reads exactly "PATH: BEFORE -> AFTER";
  // every Bytes line, and any Changed line worded otherwise, goes out plain. Each piece is escaped
  // before it is painted, so the colour sequences themselves are not escaped.
  if (difference.kind == zor::Difference::Kind::Changed &&
      line == prefix + difference.before + " -> " + difference.after) {
    return escape_controls(prefix) + paint(escape_controls(difference.before), Color::Red, true) + " -> " +
           paint(escape_controls(difference.after), Color::Green, true) + "\n";
  }
  return text_line(line);
}

nlohmann::ordered_json difference_json(const zor::Difference& difference) {
  // ordered_json keeps insertion order, so every entry reads kind, path, the byte fields, before,
  // after, line.
  nlohmann::ordered_json entry{{"kind", kind_name(difference.kind)}, {"path", difference.path}};
  // Only a Bytes difference carries a range of offsets and its differing count; other kinds have
  // only their path and values.
  if (difference.kind == zor::Difference::Kind::Bytes) {
    entry["offset"] = difference.offset;
    entry["end"] = difference.end;
    entry["differing"] = difference.differing;
    // Tile addresses of the bytes, as the line names them.
    const auto address = [&](std::uint64_t offset) {
      const auto found = zor::byte_address(difference, offset);
      // An offset that byte_address cannot place at a tile address becomes null.
      return found ? nlohmann::ordered_json(*found) : nlohmann::ordered_json();
    };
    entry["address"] = address(difference.offset);
    entry["end_address"] = address(difference.end);
  }
  entry["before"] = value_json(difference.before);
  entry["after"] = value_json(difference.after);
  // The text line is kept, so a reader of the JSON sees the same wording as the text form.
  entry["line"] = zor::difference_line(difference);
  return entry;
}

class DiffCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Compare two packages, or two profile reports, field by field: one line per difference with its path and "
        "both values, byte differences as runs at tile addresses, then a summary.\n"
        "Exits with 0 when they are equal, 1 when they differ and 2 on trouble, as diff does");
    command.add_option("OLD", options_.old_file, "Package or profile report")->required();
    command.add_option("NEW", options_.new_file, "Package or profile report of the same kind")->required();
    // Because --brief excludes --json, CLI11 rejects the two given together, and run never has to
    // choose between them.
    auto* json = command.add_flag("--json", options_.json, "Print the differences and the summary as JSON");
    command
        .add_flag("-q,--brief", options_.brief,
                  "Print only whether the files differ (\"OLD and NEW differ\"), nothing when they are equal")
        ->excludes(json);
  }

  void check() const override { check_standard_streams({options_.old_file, options_.new_file}, {}); }

  int run() override {
    auto old_model = load_package_or_report(options_.old_file);
    if (!old_model) {
      return trouble(old_model.error());
    }
    auto new_model = load_package_or_report(options_.new_file);
    if (!new_model) {
      return trouble(new_model.error());
    }
    // The variant's index tells which alternative it holds, so a package paired with a report is
    // refused here. compare relies on this check.
    if (old_model->content().index() != new_model->content().index()) {
      return trouble(zor::PackageError::invalid(
          fmt::format("{} is {} and {} is {}; only files of one kind compare", input_name(options_.old_file),
                      kind_text(*old_model), input_name(options_.new_file), kind_text(*new_model))));
    }
    // The comparison runs before the unchanged checks, but its error is reported only after them.
    // A file that changed meanwhile is therefore named as the cause instead of whatever diff made
    // of its bytes.
    const auto differences = compare(old_model->content(), new_model->content());
    // A mapped file that changed while it was compared gave bytes that mean
    // nothing; the error names it.
    for (const auto* compared : {&*old_model, &*new_model}) {
      if (auto unchanged = compared->check_unchanged(); !unchanged) {
        return trouble(unchanged.error());
      }
    }
    if (!differences) {
      return trouble(differences.error());
    }
    const auto shown = options_.brief   ? brief_text(*differences)
                       : options_.json ? json_text(*differences)
                                       : text(*differences);
    if (auto printed = print(shown); !printed) {
      return trouble(printed.error());
    }
    // The exit code is decided only after printing succeeded; a print failure gives 2 even when
    // the files differ.
    return differences->empty() ? EXIT_EQUAL : EXIT_DIFFERENT;
  }

 private:
  static std::string_view kind_text(const zor::PackageOrReportFile& compared) {
    return std::holds_alternative<zor::PackageView>(compared.content()) ? "an application package"
                                                                         : "a profile report";
  }

  // Two models of one kind.
  static zor::Result<std::vector<zor::Difference>> compare(
      const std::variant<zor::PackageView, zor::ProfileReport>& old_model,
      const std::variant<zor::PackageView, zor::ProfileReport>& new_model) {
    // std::get on new_model would throw if the kinds differed, which run has already ruled out.
    if (const auto* old_view = std::get_if<zor::PackageView>(&old_model)) {
      return zor::diff(old_view->application(), std::get<zor::PackageView>(new_model).application());
    }
    return zor::diff(std::get<zor::ProfileReport>(old_model), std::get<zor::ProfileReport>(new_model));
  }

  // Every failure, whether loading, a mismatch of kinds, a changed file, the comparison or
  // printing, ends here as exit code 2.
  static int trouble(const zor::PackageError& error) {
    fail(error);
    return EXIT_TROUBLE;
  }

  [[nodiscard]] std::string brief_text(const std::vector<zor::Difference>& differences) const {
    // Equal files print nothing at all under --brief.
    return differences.empty() ? std::string()
                               : text_line(fmt::format("{} and {} differ", input_name(options_.old_file),
                                                       input_name(options_.new_file)));
  }

  static std::string text(const std::vector<zor::Difference>& differences) {
    // Whether to colour depends on use_color for standard output, since that is where print sends
    // the text.
    const bool color = use_color(stdout);
    std::string out;
    for (const auto& difference : differences) {
      out += colored_line(difference, color);
    }
    return out + summary_line(zor::count_differences(differences), differences.size());
  }

  static std::string json_text(const std::vector<zor::Difference>& differences) {
    const auto counts = zor::count_differences(differences);
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& difference : differences) {
      entries.push_back(difference_json(difference));
    }
    // "equal" agrees with exit code 0, and the summary counts match those of summary_line.
    const nlohmann::ordered_json document{
        {"equal", differences.empty()},
        {"summary",
         {{"differences", differences.size()},
          {"changed", counts.changed},
          {"added", counts.added},
          {"removed", counts.removed},
          {"byte_ranges", counts.byte_runs},
          {"bytes", counts.bytes}}},
        {"differences", std::move(entries)},
    };
    return dump_json(document);
  }

  DiffOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_diff_command() { return std::make_unique<DiffCommand>(); }

}  // namespace zorpkg

// Every path agrees: generated packages and profiled runs through the
// library, zorpkg and the Python module, held against each other and
// against plain references (reference.hpp). Each test walks the same cases.
//
//   ZOR_PROPERTY_CASES=N   run N cases (default below); few for memcheck
//   ZOR_PROPERTY_SEED=S    run only the case of seed S, as a failure names it
//
// A failure names each path that disagreed, in how many cases, and the seed
// and first disagreement of the first such case.
#include "cli_fixture.hpp"
#include "edits.hpp"
#include "in_process.hpp"
#include "message_places.hpp"
#include "property_case.hpp"
#include "reference.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/diff.hpp>
#include <zor/package/json.hpp>
#include <zor/package/string_sink.hpp>
#include <zor/package/validate.hpp>
#include <zor/package/warnings.hpp>

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace zor::property {
namespace {

// Cases that ReachTheEdges and PropertyInProcess walk when ZOR_PROPERTY_CASES is unset.
// ReachTheEdges only requires full coverage when at least this many cases ran.
constexpr std::size_t DEFAULT_CASES = 250;
// Under the sanitizers every start of zorpkg or of the interpreter costs a
// tenth of a second or more: the paths through other processes take fewer
// cases there unless asked for more.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t PROCESS_CASES = 25;
#else
// Without the sanitizers, the tests that start other processes walk as many cases as the
// in-process ones.
constexpr std::size_t PROCESS_CASES = DEFAULT_CASES;
#endif
// info's outputs depend on the records' shapes, which fewer cases reach
// well enough: each case starts zorpkg four times.
constexpr std::size_t INFO_CASES = std::min<std::size_t>(PROCESS_CASES, 60);
// Base of every derived seed, so a case index names the same seed on every run. A failure prints
// the full derived seed, and ZOR_PROPERTY_SEED takes that seed directly, so reproducing it does
// not depend on this base.
constexpr std::uint64_t FIXED_SEED = 0x5eed'2024'0019'0001;

// A case's place in the run, used in its file names and in failure reports, paired with the seed
// its generator starts from.
struct CaseSeed {
  // Zero for the single case that ZOR_PROPERTY_SEED names.
  std::size_t index;
  std::uint64_t seed;
};

// SplitMix64: well spread seeds from consecutive indices.
std::uint64_t seed_of(std::size_t index) {
  // The index is offset by one so that index 0 still gets mixed. The products wrap modulo 2^64, as
  // unsigned arithmetic does.
  std::uint64_t z = FIXED_SEED + (index + 1) * 0x9e3779b97f4a7c15;
  // Each xor-shift-multiply step folds high bits into low ones, so neighbouring indices give seeds
  // far apart.
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111eb;
  return z ^ (z >> 31U);
}

// The seeds of one test run. ZOR_PROPERTY_SEED wins over everything and gives one case.
// ZOR_PROPERTY_CASES replaces the `count` a test asked for, including the smaller PROCESS_CASES
// and INFO_CASES.
std::vector<CaseSeed> case_seeds(std::size_t count = DEFAULT_CASES) {
  if (const char* seed = std::getenv("ZOR_PROPERTY_SEED")) {
    // Base 0 accepts the "0x…" form that Tally prints as well as decimal. Text that is not a
    // number makes std::stoull throw.
    return {CaseSeed{.index = 0, .seed = std::stoull(seed, nullptr, 0)}};
  }
  if (const char* cases = std::getenv("ZOR_PROPERTY_CASES")) {
    // Parsed in decimal only, unlike the seed.
    count = std::stoull(cases);
  }
  std::vector<CaseSeed> seeds;
  for (std::size_t index = 0; index < count; ++index) {
    // Consecutive indices from 0, each with its mixed seed.
    seeds.push_back(CaseSeed{.index = index, .seed = seed_of(index)});
  }
  return seeds;
}

// Every test rebuilds a case from its seed rather than sharing one object, so all tests meet the
// case that a seed names.
PropertyCase make_case(std::uint64_t seed) {
  test_support::SeededChoices choices(seed);
  return random_case(choices);
}

// Splits on '\n' and drops the empty piece after a final newline. "a\nb\n" gives {"a","b"},
// "a\n\nb" gives {"a","","b"}, and empty text gives no lines. A '\r' stays in its line.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // Without a further newline, the rest is the last line and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// A report's text with what could break its lines escaped, line breaks
// kept.
std::string printable(std::string_view text) {
  std::string out;
  for (const auto& line : lines_of(text)) {
    const auto shown = visible(line);
    // Takes visible()'s form of the line without its first and last character, and joins the lines
    // with '\n' again, so a report keeps one finding per line.
    out += (out.empty() ? "" : "\n") + shown.substr(1, shown.size() - 2);
  }
  return out;
}

// The disagreements of many cases, by path: how many cases, and the first.
class Tally {
 public:
  // Counts each finding, so a case with two findings on one path counts twice. For every path,
  // only the first case's detail is kept.
  void add(const CaseSeed& seed, const Findings& findings) {
    for (const auto& finding : findings) {
      auto& entry = paths_[finding.path];
      // Post-increment compares the old count, so only a path's first finding fills `first`.
      if (entry.cases++ == 0) {
        // The seed is printed in hex with its 0x prefix, which case_seeds parses back through base
        // 0.
        entry.first =
            fmt::format("case {} (ZOR_PROPERTY_SEED={:#x}): {}", seed.index, seed.seed, printable(finding.detail));
      }
    }
  }

  // One gtest failure per path that disagreed, in the map's alphabetical order of paths. Without
  // findings it adds nothing, so the test passes. `cases` is only the denominator shown.
  void report(std::size_t cases) const {
    for (const auto& [path, entry] : paths_) {
      ADD_FAILURE() << path << ": disagrees in " << entry.cases << " of " << cases << " cases; first in "
                    << entry.first;
    }
  }

 private:
  // One path's tally: how many findings it had, and the first case's message.
  struct Entry {
    std::size_t cases = 0;
    std::string first;
  };
  // Keyed by the path name that findings carry.
  std::map<std::string, Entry> paths_;
};

// Copies byte for byte, with no encoding check.
std::string as_text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The inverse of as_text, also byte for byte.
std::vector<std::uint8_t> as_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Whether a terminal shows `text` on one line as it is: UTF-8 without
// control characters (C0, DEL, C1) and without line or paragraph separators.
bool one_line(std::string_view text) {
  // Malformed UTF-8 fails first, so the byte checks below only meet well-formed sequences.
  if (reference::utf8_error(text)) {
    return false;
  }
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<std::uint8_t>(text[index]);
    // Past the end it yields 0, which matches none of the continuation bytes tested, so a check
    // near the end just fails to match.
    const auto next = [&](std::size_t offset) {
      return index + offset < text.size() ? static_cast<std::uint8_t>(text[index + offset]) : 0;
    };
    // NUL to 0x1f (tab included) and DEL are single bytes. C1 controls U+0080 to U+009F are C2 80
    // to C2 9F in UTF-8, and the line and paragraph separators U+2028 and U+2029 are E2 80 A8 and
    // E2 80 A9.
    if (byte < 0x20 || byte == 0x7f || (byte == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) ||
        (byte == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9))) {
      return false;
    }
  }
  return true;
}

// Whether `shown`, a line zorpkg printed for the line `text`, shows it: as it
// is when a terminal shows it on one line, otherwise on one line with every
// plain part of it kept (escaped as the tool likes).
bool shows(std::string_view shown, std::string_view text) {
  // A text that is safe to print must come back exactly as it is.
  if (one_line(text)) {
    return shown == text;
  }
  // Otherwise the printed line must itself be safe on one line, whatever escaping the tool chose.
  if (!one_line(shown)) {
    return false;
  }
  // Where in `shown` the next kept part may start, so that parts must appear in order and without
  // overlap.
  std::size_t from = 0;
  std::string part;
  // Looks for the plain run gathered so far. Runs shorter than three bytes are dropped unsearched.
  // For `ab"cdef\x01gh`, only "cdef" is searched; "ab" and "gh" are too short.
  const auto part_found = [&] {
    if (part.size() >= 3) {
      const auto at = shown.find(part, from);
      if (at == std::string_view::npos) {
        return false;
      }
      // The next part must come after this one.
      from = at + part.size();
    }
    part.clear();
    return true;
  };
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<std::uint8_t>(text[index]);
    // Any byte at or above 0x80 also ends a run, even one inside a printable character, as do
    // quote and backslash; the tool may escape all of them.
    if (byte < 0x20 || byte == 0x7f || byte >= 0x80 || byte == '"' || byte == '\\') {
      if (!part_found()) {
        return false;
      }
    } else {
      part += static_cast<char>(byte);
    }
  }
  // Flushes the run after the last split byte.
  return part_found();
}

// Where zorpkg's lines differ from the lines expected, or empty.
std::string lines_difference(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // Walks to the longer of the two lists, so extra or missing lines on either side count. Only the
  // first mismatch is reported, numbered from 1. An empty result means the lines agree.
  for (std::size_t index = 0; index < std::max(lines.size(), expected.size()); ++index) {
    if (index >= lines.size() || index >= expected.size() || !shows(lines[index], expected[index])) {
      return fmt::format("line {}: expected {}, got {}", index + 1,
                         index < expected.size() ? visible(expected[index]) : "no more lines",
                         index < lines.size() ? visible(lines[index]) : "no more lines");
    }
  }
  return {};
}

std::string lines_difference(std::string_view got, const std::vector<std::string>& expected) {
  // Splits zorpkg's output the same way expected text is split.
  return lines_difference(lines_of(got), expected);
}

// Where the first of the errors zorpkg printed differs from the lines
// expected: commands that list every error start with the library's first.
std::string first_error_difference(std::string_view got, const std::vector<std::string>& expected) {
  auto lines = lines_of(got);
  // Later lines are ignored, so only the first error is compared. If zorpkg printed fewer lines,
  // the shortfall still shows as "no more lines".
  lines.resize(std::min(lines.size(), expected.size()));
  return lines_difference(lines, expected);
}

// As first_error_difference, for pack's faults of the JSON text `file`, which
// it names at their place ("FILE:LINE:COL: error: ...") where it knows it and
// otherwise as any error ("zorpkg: error: ...").
std::string json_error_difference(std::string_view got, const std::string& file,
                                  const std::vector<std::string>& expected) {
  // The place prefix is searched only on the first line, the one compared with the library's first
  // error.
  auto lines = lines_of(got);
  if (!lines.empty() && lines.front().starts_with(file + ":")) {
    // The search starts after the file name, so a ": error: " inside it is skipped.
    const auto label = lines.front().find(": error: ", file.size());
    if (label != std::string::npos) {
      // Turns "F:3:7: error: x" into "zorpkg: error: x", the form error_lines builds with the
      // "zorpkg: " prefix.
      lines.front() = "zorpkg" + lines.front().substr(label);
    }
  }
  // As in first_error_difference, only as many lines as expected are compared.
  lines.resize(std::min(lines.size(), expected.size()));
  return lines_difference(lines, expected);
}

// The lines zorpkg prints for a failure of the library.
std::vector<std::string> error_lines(std::string_view prefix, const PackageError& error) {
  // First line: prefix, "error: " and the description.
  std::vector<std::string> lines{fmt::format("{}error: {}", prefix, error.description())};
  if (!error.location().empty()) {
    // A location, when present, gets its own indented line with the detail after a colon.
    lines.push_back(fmt::format("  at {}{}", error.location(), error.detail().empty() ? "" : ": " + error.detail()));
  } else if (!error.detail().empty()) {
    // Without a location, a detail stands alone, indented. With neither, the error is one line.
    lines.push_back("  " + error.detail());
  }
  return lines;
}

// A value chosen by the case for a path, different per path.
std::uint64_t chosen(const PropertyCase& input, unsigned path) {
  // The value is shifted five bits per path and xored with the pick times path + 1. With pick 1,
  // path 1 gives 0 ^ 2 = 2 and path 2 gives 0 ^ 3 = 3. The tests use paths 1 to 8, each for one
  // choice, so choices within a case vary separately.
  return (input.pick >> (path * 5U)) ^ (input.pick * (path + 1));
}

// A case written to files of its own in a scratch directory.
struct Written {
  // The case's place and seed, for Tally and the per-flag choice in info.
  CaseSeed seed;
  // The case itself, rebuilt from the seed.
  PropertyCase input;
  // The package as Application::write encodes it; the reference for byte comparisons.
  std::vector<std::uint8_t> package;
  // Paths inside the scratch directory, named by case index, so each case overwrites the previous
  // case's files of the same index only.
  std::string package_path;
  // The case's run output buffer, as written for --runtime-output.
  std::string run_path;
  // The encoded free_report, which did not come from the library's profile derivation.
  std::string free_report_path;
  // The package bytes with the `broken` mutation's edits applied.
  std::string mutant_path;
  // The rule the mutant breaks, chosen from the application and the pick.
  Mutation broken;
};

// The profile report of the case as zorpkg and Python derive it: the CLI
// takes no clock rate of 0.
std::uint64_t cli_clock(const PropertyCase& input) { return input.clock_hz == 0 ? 1 : input.clock_hz; }

// Cases written to files and held against zorpkg through the fixture's run, path, write_file and
// read_file.
class PropertyPaths : public zorpkg::cli_test::ZorpkgTest {
 protected:
  Written write_case(const CaseSeed& seed) const {
    // Each path is built with the same name later passed to write_file, so `Written` points at the
    // files written below.
    Written written{.seed = seed,
                    .input = make_case(seed.seed),
                    .package = {},
                    .package_path = path(fmt::format("case{}.pkg", seed.index)),
                    .run_path = path(fmt::format("case{}.run", seed.index)),
                    .free_report_path = path(fmt::format("case{}.free.rep", seed.index)),
                    .mutant_path = path(fmt::format("case{}.mutant.pkg", seed.index)),
                    .broken = {}};
    const auto& input = written.input;
    // Write results are discarded. Written.package is filled here, before it is used for the file
    // and the mutant.
    static_cast<void>(input.application.write(written.package));
    static_cast<void>(write_file(fmt::format("case{}.pkg", seed.index), as_text(written.package)));
    static_cast<void>(write_file(fmt::format("case{}.run", seed.index), as_text(input.run_output)));
    std::vector<std::uint8_t> report;
    static_cast<void>(input.free_report.write(report));
    static_cast<void>(write_file(fmt::format("case{}.free.rep", seed.index), as_text(report)));
    // The mutation is a function of the case, so a seed always breaks the same rule.
    written.broken = mutation(input.application, input.pick);
    // The edits apply to the encoded bytes, not to the model, so the mutant can be a package that
    // Application could not write.
    static_cast<void>(write_file(fmt::format("case{}.mutant.pkg", seed.index),
                                 as_text(edited(written.package, written.broken.edits))));
    return written;
  }

  // Runs `check` over every case and reports what disagreed.
  template <class Check>
  void each_case(Check check, std::size_t cases = PROCESS_CASES) {
    // The case count is PROCESS_CASES unless a test passes another or the environment overrides
    // it.
    const auto seeds = case_seeds(cases);
    Tally tally;
    for (const auto& seed : seeds) {
      // Writes every file of the case before the check runs, so a check may run zorpkg on any of
      // them.
      const auto written = write_case(seed);
      Findings findings;
      // `check` only appends findings; Tally turns them into failures after the last case.
      check(written, findings);
      tally.add(seed, findings);
    }
    // The denominator is the number of seeds actually run.
    tally.report(seeds.size());
  }
};

// The cases reach what they are meant to: every byte field size of the
// generator's table below the large ones, every broken rule, hostile texts,
// edge values, many tiles, messages of several segments with records of
// every kind beyond the first, read through pointers into other segments
// (the same cases run through every path below). Prints what they
// hold, so that a run shows what it covered.
TEST(PropertyCases, ReachTheEdges) {
  // Uses DEFAULT_CASES, the same cases that PropertyInProcess walks.
  const auto seeds = case_seeds();
  std::set<std::size_t> sizes;
  std::set<std::string> rules;
  std::set<std::uint64_t> numbers;
  std::map<std::string, std::size_t> cases;
  // Adds 0 when false, so every condition gets an entry even if no case meets it. The final loop
  // then fails for exactly those entries.
  const auto count = [&](const std::string& what, bool holds) { cases[what] += holds ? 1 : 0; };
  for (const auto& seed : seeds) {
    const auto input = make_case(seed.seed);
    const auto& application = input.application;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(application.write(bytes)) << "ZOR_PROPERTY_SEED=" << seed.seed;
    std::string texts;
    // Walks the reference JSON of the application, collecting every unsigned number and
    // concatenating every string. Signed or floating values are not collected.
    const std::function<void(const nlohmann::ordered_json&)> walk = [&](const nlohmann::ordered_json& value) {
      if (value.is_structured()) {
        for (const auto& element : value) {
          walk(element);
        }
      } else if (value.is_number_unsigned()) {
        numbers.insert(value.get<std::uint64_t>());
      } else if (value.is_string()) {
        texts += value.get<std::string>();
      }
    };
    walk(reference::application_json(application));
    std::size_t largest = 0;
    for (const auto& tile : application.tiles) {
      for (const auto& segment : tile.segments) {
        // Every segment's data size counts toward the sizes seen, not only the largest.
        sizes.insert(segment.data.size());
        largest = std::max(largest, segment.data.size());
      }
    }
    // The same mutation write_case applies, so the rules counted are the ones the process tests
    // break.
    rules.insert(mutation(application, input.pick).name);
    // A first encoded byte above zero is counted as a message of several segments.
    count("messages of several segments", bytes.at(0) > 0);
    const auto beyond = structures_beyond_first_segment(bytes);
    for (const auto& structure : package_structures()) {
      count(fmt::format("{} records beyond the first segment", structure), beyond.contains(structure));
    }
    count("40 tiles or more", application.tiles.size() >= 40);
    count("a tile of 100 segments or more",
          std::ranges::any_of(application.tiles, [](const TileImage& tile) { return tile.segments.size() >= 100; }));
    // 4096 is also the bound below which each favoured size must occur, as checked after the loop.
    count("a byte field of 4 KiB or more", largest >= 4096);
    count("no bindings", application.inputs.empty() && application.outputs.empty() && application.weights.empty());
    count("no host pages", application.host_exchange.pages.empty());
    count("host calls", !application.host_exchange.calls.empty());
    count("a NUL in a text", texts.find('\0') != std::string::npos);
    count("a C1 control in a text", texts.find("\xc2\x85") != std::string::npos);
    count("a line separator in a text", texts.find("\xe2\x80\xa8") != std::string::npos);
    // The raw clock rate, including 0, as the library path takes it; the CLI tests use cli_clock.
    count("a derived profile", reference::profile_report(application, input.run_output, input.clock_hz).has_value());
    const auto extracted = [&](const Binding& binding) {
      return reference::extract_binding(application, binding).has_value();
    };
    // all_of over no inputs is true, so a case without inputs never counts here.
    count("an input that cannot be extracted", !std::ranges::all_of(application.inputs, extracted));
    count("an input or weight extracted whole",
          std::ranges::any_of(application.inputs, extracted) || std::ranges::any_of(application.weights, extracted));
  }
  std::string summary =
      fmt::format("{} cases; byte field sizes: {} of {}; broken rules: {} of {}; edge numbers:", seeds.size(),
                  sizes.size(), byte_field_sizes().size(), rules.size(), mutation_names().size());
  // The edge integers that property_case.hpp names, each marked "(missing)" when no case held it.
  for (const std::uint64_t edge :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 31U, std::uint64_t{0xffffffff}, std::uint64_t{1} << 63U,
        std::numeric_limits<std::uint64_t>::max()}) {
    summary += fmt::format(" {:#x}{}", edge, numbers.contains(edge) ? "" : " (missing)");
  }
  for (const auto& [what, found] : cases) {
    summary += fmt::format("\n  {}: {} cases", what, found);
  }
  std::cout << summary << "\n";
  // The summary is printed always, but a single seed or a short run cannot be expected to reach
  // everything.
  if (seeds.size() < DEFAULT_CASES) {
    return;  // too few cases to reach everything
  }
  // Sizes of 4096 and above are listed in the table but are not required to appear.
  for (const auto size : byte_field_sizes()) {
    EXPECT_TRUE(size >= 4096 || sizes.contains(size)) << "no byte field of " << size << " bytes";
  }
  for (const auto& rule : mutation_names()) {
    EXPECT_TRUE(rules.contains(rule)) << "no case breaks the rule " << rule;
  }
  for (const auto& [what, found] : cases) {
    EXPECT_GT(found, 0U) << "no case with " << what;
  }
}

TEST(PropertyInProcess, EveryPathAgrees) {
  // In-process paths start no processes, so they take the full DEFAULT_CASES even under the
  // sanitizers.
  const auto seeds = case_seeds();
  Tally tally;
  for (const auto& seed : seeds) {
    Findings findings;
    // check_in_process appends a finding for each in-process path that disagrees on this case.
    check_in_process(make_case(seed.seed), findings);
    tally.add(seed, findings);
  }
  tally.report(seeds.size());
}

// `text` as a Python text holds it: bytes that are not UTF-8 (a JSON
// parser's message may quote them) as \xNN escapes, as decoding with
// "backslashreplace" gives them.
std::string as_python_text(std::string_view text) {
  std::string out;
  // Keeps each valid prefix and escapes the bad bytes after it, until no error is left. "ab\xff"
  // becomes ab\xff with a literal backslash, and the first byte after the escapes is checked
  // again.
  while (const auto error = reference::utf8_error(text)) {
    // Without an error length, the rest of the text from the error on is taken as the bad bytes,
    // as for text that ends inside a character.
    const auto length = error->error_len.value_or(text.size() - error->valid_up_to);
    out += text.substr(0, error->valid_up_to);
    for (const char byte : text.substr(error->valid_up_to, length)) {
      out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(byte));
    }
    // Resumes after the escaped bytes.
    text.remove_prefix(error->valid_up_to + length);
  }
  return out + std::string(text);
}

// A dump whose compiler version is not UTF-8, or ends inside a character.
std::string broken_json(const Written& written) {
  // Starts from the library's decimal JSON dump of the valid application.
  auto text = zor::application_to_json(written.input.application);
  const std::string key = "\"compiler_version\": \"";
  // Finds the compiler version's value after its key, up to the closing quote that a comma and
  // newline follow.
  const auto start = text.find(key) + key.size();
  const auto end = text.find("\",\n", start);
  // Chosen per case: a byte that never occurs in UTF-8, or the first two bytes of a three-byte
  // sequence. The rest of the document stays valid.
  return text.replace(start, end - start, chosen(written.input, 8) % 2 == 0 ? "ab\xff" : "\xe6\x97");
}

TEST_F(PropertyPaths, ZorpkgJsonAgrees) {
  each_case([&](const Written& written, Findings& findings) {
    const auto& application = written.input.application;
    // dump must print exactly the library's decimal JSON, and `dump --hex` its HexAddresses form.
    const auto decimal = zor::application_to_json(application);
    zor::StringSink hex;
    static_cast<void>(zor::write_application_json(application, hex, zor::JsonNumbers::HexAddresses));
    const auto dumped = run({"dump", written.package_path});
    if (dumped.status != 0 || dumped.out != decimal) {
      findings.push_back(
          {"zorpkg dump", fmt::format("exit {}, {}", dumped.status, shortened(dumped.out + dumped.err))});
    }
    const auto dumped_hex = run({"dump", "--hex", written.package_path});
    if (dumped_hex.status != 0 || dumped_hex.out != hex.text()) {
      findings.push_back({"zorpkg dump --hex",
                          fmt::format("exit {}, {}", dumped_hex.status, shortened(dumped_hex.out + dumped_hex.err))});
    }
    // One file name for every case; it holds only the current case's dump.
    const auto json_path = write_file("dumped.json", dumped.out);
    // Packing the dumped JSON must reproduce the original package byte for byte.
    const auto packed = run({"pack", json_path, "-o", path("packed.pkg")});
    if (packed.status != 0 || read_file(path("packed.pkg")) != as_text(written.package)) {
      findings.push_back({"zorpkg dump -> pack", fmt::format("exit {}, {}", packed.status, shortened(packed.err))});
    }
    // The hex form goes through stdin and stdout ("-"), covering the piped paths as well as the
    // file ones.
    const auto packed_hex = run({"pack", "-", "-o", "-"}, dumped_hex.out);
    if (packed_hex.status != 0 || packed_hex.out != as_text(written.package)) {
      findings.push_back(
          {"zorpkg dump --hex -> pack", fmt::format("exit {}, {}", packed_hex.status, shortened(packed_hex.err))});
    }
    // A text that is not UTF-8 is refused as the library refuses it.
    const auto broken = broken_json(written);
    const auto refused = zor::application_from_json(broken);
    const auto broken_path = write_file("broken.json", broken);
    const auto packed_broken = run({"pack", broken_path, "-o", path("broken.pkg")});
    // When the library wrongly accepts the text, short-circuiting stops before refused.error() is
    // read. Otherwise pack must exit 1 with the library's error, its place prefix mapped to
    // "zorpkg".
    if (refused || packed_broken.status != 1 ||
        !json_error_difference(packed_broken.err, broken_path, error_lines("zorpkg: ", refused.error())).empty()) {
      findings.push_back({"zorpkg pack of text that is not UTF-8",
                          fmt::format("exit {}, {}", packed_broken.status, shortened(packed_broken.err))});
    }
  });
}

TEST_F(PropertyPaths, ZorpkgDiffAgrees) {
  each_case([&](const Written& written, Findings& findings) {
    // A package held against itself must give "no differences" and exit 0.
    const auto same = run({"diff", written.package_path, written.package_path});
    if (same.status != 0 || same.out != "no differences\n") {
      findings.push_back(
          {"zorpkg diff with itself", fmt::format("exit {}, {}", same.status, shortened(same.out + same.err))});
    }
    // One field edit chosen by the pick, applied to the encoded package.
    const auto change = field_change(written.input.application, written.input.pick);
    const auto changed = write_file("changed.pkg", as_text(edited(written.package, {change.edit})));
    // The library's diff between the original model and the decoded changed package is the
    // expected list.
    const auto library = diff(written.input.application, Application::decode(as_bytes(read_file(changed))).value());
    const auto got = run({"diff", written.package_path, changed});
    const auto lines = lines_of(got.out);
    // zorpkg must exit 1 and print one line per difference, then a count line. Two differences
    // give three lines, the last starting "2 difference".
    bool agrees = got.status == 1 && library && lines.size() == library->size() + 1 &&
                  lines.back().starts_with(fmt::format("{} difference", library->size()));
    for (std::size_t index = 0; agrees && index < library->size(); ++index) {
      // Each line must show the library's difference line, escaped where needed.
      agrees = shows(lines[index], difference_line((*library)[index]));
    }
    if (!agrees) {
      findings.push_back({"zorpkg diff of one changed field", fmt::format("changed {}: exit {}, {}", change.edit.path,
                                                                          got.status, shortened(got.out + got.err))});
    }
  });
}

TEST_F(PropertyPaths, ZorpkgTileImagesAgree) {
  each_case([&](const Written& written, Findings& findings) {
    const auto& application = written.input.application;
    // One tile per case, chosen by path 1; PythonAgrees picks the same tile.
    const auto& tile = application.tiles[chosen(written.input, 1) % application.tiles.size()];
    const auto number = std::to_string(tile.physical_tile);
    const auto expected = reference::tile_image(application, tile.physical_tile);
    const auto image = run({"tile-image", written.package_path, "--tile", number, "-o", path("tile.bin")});
    // On refusal zorpkg must exit 1, and its stderr must contain the reference's message
    // somewhere.
    const bool same = expected ? image.status == 0 && read_file(path("tile.bin")) == as_text(*expected)
                               : image.status == 1 && image.err.find(expected.error()) != std::string::npos;
    if (!same) {
      findings.push_back(
          {"zorpkg tile-image", fmt::format("tile {}: exit {}, {}", number, image.status, shortened(image.err))});
    }
    // The whole image when it is small, else a range of it; a range of
    // tile memory for a tile without segments.
    const auto span = reference::image_span(tile);
    // Every line, as the reference prints them.
    std::vector<std::string> arguments{"hexdump", "-v", written.package_path, "--tile", number};
    // Default range: a start in the first 64 bytes of tile memory and a size below 300.
    std::uint64_t start = TILE_MEMORY_BASE + chosen(written.input, 2) % 64;
    std::uint64_t size = chosen(written.input, 3) % 300;
    constexpr std::uint64_t WHOLE = 0x10100;  // beyond the 64 KiB pieces zorpkg prints in
    // When the image span is at most WHOLE, two choices in three dump it whole without --address.
    // zorpkg then chooses the range itself, and -v prints every line.
    if (span && span->end - span->start <= WHOLE && chosen(written.input, 4) % 3 != 0) {
      start = span->start;
      size = span->end - span->start;
    } else {
      if (span) {
        // A start anywhere in the span, its end included (modulo length + 1), so a range may begin
        // just past the image.
        start = span->start + chosen(written.input, 2) % (span->end - span->start + 1);
      }
      arguments.insert(arguments.end(), {"--address", fmt::format("{:#x}", start), "--size", std::to_string(size)});
    }
    const auto dump = run(arguments);
    // A range that starts in the tile memory window is cut at its end.
    if (start >= TILE_MEMORY_BASE && start < TILE_MEMORY_END && start + size > TILE_MEMORY_END) {
      // Start END - 10 with size 100 is expected as 10 bytes. Starts outside the window keep their
      // size.
      size = TILE_MEMORY_END - start;
    }
    // The reference's hexdump for the same tile and range must match zorpkg's output exactly.
    const auto lines = reference::hexdump(tile, start, size);
    if (dump.status != 0 || dump.out != lines) {
      findings.push_back({"zorpkg hexdump", fmt::format("tile {} from {:#x}, {} bytes: exit {}, {}", number, start,
                                                        size, dump.status, shortened(dump.out + dump.err))});
    }
  });
}

TEST_F(PropertyPaths, ZorpkgExtractAgrees) {
  each_case([&](const Written& written, Findings& findings) {
    const auto& application = written.input.application;
    // Names that an argument can hold.
    std::vector<const Binding*> placed;
    for (const auto* list : {&application.inputs, &application.weights}) {
      for (const auto& binding : *list) {
        // A NUL cannot pass through a command-line argument, so names holding one are skipped.
        if (binding.name.find('\0') == std::string::npos) {
          placed.push_back(&binding);
        }
      }
    }
    if (!placed.empty()) {
      // The binding is chosen by path 5 and the format by path 6, so each case extracts one
      // binding in one format.
      const auto& binding = *placed[chosen(written.input, 5) % placed.size()];
      const bool npy = chosen(written.input, 6) % 2 == 0;
      const auto expected = reference::extract_binding(application, binding);
      const auto got = run(
          {"extract", written.package_path, binding.name, "--format", npy ? "npy" : "raw", "-o", path("binding.out")});
      const auto file = read_file(path("binding.out"));
      // For npy the file's header and data are held against the binding and bytes. Raw output must
      // equal the bytes.
      const bool same = expected ? got.status == 0 && (npy ? npy_difference(file, binding, *expected).empty()
                                                           : file == as_text(*expected))
                                 : got.status == 1 && reference::describes(expected.error(), got.err) &&
                                       one_line(lines_of(got.err).front());
      if (!same) {
        findings.push_back({npy ? "zorpkg extract --format npy" : "zorpkg extract",
                            fmt::format("{}: expected {}, got exit {}, {}", visible(binding.name),
                                        expected ? fmt::format("{} bytes", expected->size())
                                                 : std::string(reference::refusal_name(expected.error())),
                                        got.status, shortened(got.err))});
      }
    }
    for (std::size_t position = 0; position < application.outputs.size(); ++position) {
      const auto& name = application.outputs[position].name;
      // Only the output chosen by path 7 is extracted. If its name holds a NUL, the case extracts
      // no output.
      if (position != chosen(written.input, 7) % application.outputs.size() || name.find('\0') != std::string::npos) {
        continue;
      }
      // Bytes of this output cut from the case's run buffer, which may be too short.
      const auto expected = reference::extract_output(application, position, written.input.run_output);
      const auto got =
          run({"extract", written.package_path, name, "--runtime-output", written.run_path, "-o", path("output.out")});
      const bool same = expected ? got.status == 0 && read_file(path("output.out")) == as_text(*expected)
                                 : got.status == 1 && reference::describes(expected.error(), got.err);
      if (!same) {
        findings.push_back({"zorpkg extract --runtime-output",
                            fmt::format("{}: expected {}, got exit {}, {}", visible(name),
                                        expected ? fmt::format("{} bytes", expected->size())
                                                 : std::string(reference::refusal_name(expected.error())),
                                        got.status, shortened(got.err))});
      }
    }
  });
}

// The lines validate prints for one package.
// What validate reports of the package `bytes` that `read` refused: every
// rule it breaks, the first 20 listed, when it decodes; else why it does not.
RuleFailures refusals(std::string_view bytes, const Result<Application>& read) {
  // A package that decodes but breaks rules lists up to 20 of them, with the full total.
  if (const auto decoded = Application::decode(as_bytes(bytes))) {
    if (auto failures = rule_failures(*decoded, 20).value(); failures.total > 0) {
      return failures;
    }
  }
  // When it does not decode, or decodes with no rule failure, the read error is the one error.
  // That keeps `total` at least 1.
  return RuleFailures{.listed = {read.error()}, .total = 1};
}

std::vector<std::string> validate_lines(const std::string& file, std::string_view bytes,
                                        const Result<Application>& read) {
  // A refused package: each listed error in error_lines form, prefixed with the file name.
  if (!read) {
    const auto failures = refusals(bytes, read);
    std::vector<std::string> lines;
    for (const auto& error : failures.listed) {
      std::ranges::move(error_lines(file + ": ", error), std::back_inserter(lines));
    }
    // 23 failures list 20 and end with "FILE: and 3 more errors"; one unlisted error gives the
    // singular.
    if (const auto unlisted = failures.total - failures.listed.size(); unlisted > 0) {
      lines.push_back(fmt::format("{}: and {} more error{}", file, unlisted, unlisted == 1 ? "" : "s"));
    }
    return lines;
  }
  // An accepted package prints "FILE: ok", then two lines per warning: its message, and its
  // location with the kind's name.
  std::vector<std::string> lines{file + ": ok"};
  const auto found = package_warnings(*read).value();
  for (const auto& warning : found) {
    lines.push_back(fmt::format("{}: warning: {}", file, warning.message));
    lines.push_back(fmt::format("  at {} ({})", warning.location, warning_name(warning.kind)));
  }
  return lines;
}

nlohmann::json validate_json(const std::string& file, std::string_view bytes, const Result<Application>& read) {
  // Warnings are listed only for an accepted package; a refused one has an empty array.
  nlohmann::json warnings = nlohmann::json::array();
  if (read) {
    const auto found = package_warnings(*read).value();
    for (const auto& warning : found) {
      warnings.push_back(
          {{"kind", warning_name(warning.kind)}, {"location", warning.location}, {"message", warning.message}});
    }
  }
  const auto error_json = [](const PackageError& error) {
    return nlohmann::json{
        {"description", error.description()}, {"location", error.location()}, {"detail", error.detail()}};
  };
  nlohmann::json errors = nlohmann::json::array();
  std::size_t error_count = 0;
  if (!read) {
    const auto failures = refusals(bytes, read);
    for (const auto& error : failures.listed) {
      errors.push_back(error_json(error));
    }
    // The count includes errors beyond the 20 listed.
    error_count = failures.total;
  }
  // "error" is null when the package is accepted and read's error otherwise; it is held apart from
  // the listed "errors".
  return {{"file", file},
          {"ok", read.has_value()},
          {"error", read ? nlohmann::json() : error_json(read.error())},
          {"errors", errors},
          {"error_count", error_count},
          {"warnings", warnings}};
}

// info's flags, each section's JSON key and the title of its text.
struct InfoFlag {
  // The option that asks for the sections.
  std::string_view flag;
  // The JSON keys the flag puts in info --json. --debug has two.
  std::vector<std::string_view> keys;
  // Section titles in the same order as `keys`, used to cut a flag's sections out of the full
  // text.
  std::vector<std::string_view> titles;
};

// Nine flags; ZorpkgInfoAgrees picks one per case by index, so consecutive cases cycle through all
// of them.
const std::vector<InfoFlag> INFO_FLAGS{
    {"--header", {"header"}, {"Header"}},
    {"--tiles", {"tiles"}, {"Tiles"}},
    {"--segments", {"segments"}, {"Segments"}},
    {"--bindings", {"bindings"}, {"Bindings"}},
    {"--host", {"host_exchange"}, {"Host exchange"}},
    {"--entry-points", {"entry_points"}, {"Entry points"}},
    {"--config", {"device_config_writes"}, {"Device configuration writes"}},
    {"--profile", {"profile_plans"}, {"Profile plans"}},
    {"--debug", {"debug_symbols", "debug_regions"}, {"Debug symbols", "Debug regions"}},
};

std::vector<std::string> info_arguments(const std::string& package, std::vector<std::string> extra) {
  // Every flag is given, then `extra`, so the run shows every section.
  std::vector<std::string> arguments{"info", package};
  for (const auto& flag : INFO_FLAGS) {
    arguments.emplace_back(flag.flag);
  }
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

// 255 gives "0xff", as the text prints it. The JSON value must be an unsigned number.
std::string hex_cell(const nlohmann::json& value) { return fmt::format("{:#x}", value.get<std::uint64_t>()); }
std::string decimal_cell(const nlohmann::json& value) { return std::to_string(value.get<std::uint64_t>()); }
// A start and end as "0x10..0x20".
std::string range_cell(const nlohmann::json& start, const nlohmann::json& end) {
  return hex_cell(start) + ".." + hex_cell(end);
}

// A table of info's text: where its rows are in the JSON and the cells a
// row of them shows, in order; names, which the text makes printable, are
// left out.
struct InfoTable {
  // The title before the row count, as in "Tiles (3)".
  std::string_view title;
  // Rows are found at this pointer in info's JSON.
  std::string_view rows;  // a JSON pointer
  // Given one row's JSON, yields the cells its text row must show, in order.
  std::function<std::vector<std::string>(const nlohmann::json&)> cells;
};

const std::vector<InfoTable> INFO_TABLES{
    {"Tiles", "/tiles",
     [](const nlohmann::json& tile) {
       // A tile without an address range shows "none" in that column.
       return std::vector<std::string>{
           decimal_cell(tile["physical_tile"]), hex_cell(tile["entry_point"]), hex_cell(tile["command_address"]),
           hex_cell(tile["diagnostic_address"]), decimal_cell(tile["segments"]), decimal_cell(tile["data_bytes"]),
           decimal_cell(tile["memory_bytes"]),
           tile["address_range"].is_null()
               ? "none"
               : range_cell(tile["address_range"]["start"], tile["address_range"]["end"])};
     }},
    {"Segments", "/segments",
     [](const nlohmann::json& segment) {
       // Rows list the address and end as a hex range.
       return std::vector<std::string>{decimal_cell(segment["physical_tile"]),
                                       range_cell(segment["address"], segment["end"]),
                                       decimal_cell(segment["memory_size"]), decimal_cell(segment["data_bytes"]),
                                       hex_cell(segment["flags"])};
     }},
    {"Bindings", "/bindings",
     [](const nlohmann::json& binding) {
       std::vector<std::string> shape;
       for (const auto& extent : binding["shape"]) {
         shape.push_back(decimal_cell(extent));
       }
       // A shape prints as "[2, 3]"; an empty shape prints as "[]".
       return std::vector<std::string>{binding["kind"].get<std::string>(), fmt::format("[{}]", fmt::join(shape, ", ")),
                                       decimal_cell(binding["slices"]), decimal_cell(binding["bytes"])};
     }},
    {"Host pages", "/host_exchange/pages",
     [](const nlohmann::json& page) {
       return std::vector<std::string>{decimal_cell(page["index"]), decimal_cell(page["size"])};
     }},
    {"Host calls", "/host_exchange/calls",
     [](const nlohmann::json& call) {
       std::vector<std::string> cells{hex_cell(call["command"])};
       // After the command, eight counters follow in this order.
       for (const auto* key : {"phases", "invocations", "input_slices", "input_bytes", "input_batches",
                               "output_slices", "output_bytes", "output_batches"}) {
         cells.push_back(decimal_cell(call[key]));
       }
       return cells;
     }},
    {"Entry points", "/entry_points",
     [](const nlohmann::json& entry) {
       return std::vector<std::string>{hex_cell(entry["command"]), decimal_cell(entry["external_syncs"])};
     }},
    {"Device configuration writes", "/device_config_writes",
     [](const nlohmann::json& write) {
       return std::vector<std::string>{hex_cell(write["offset"]), hex_cell(write["value"])};
     }},
    {"Profile plans", "/profile_plans",
     [](const nlohmann::json& plan) {
       return std::vector<std::string>{decimal_cell(plan["physical_tile"]), decimal_cell(plan["steps"])};
     }},
    {"Debug symbols", "/debug_symbols",
     [](const nlohmann::json& symbol) { return std::vector<std::string>{hex_cell(symbol["address"])}; }},
    {"Debug regions", "/debug_regions",
     [](const nlohmann::json& region) {
       // A region bound to no tile shows "any" instead of a tile number.
       return std::vector<std::string>{
           region["physical_tile"] == NO_PHYSICAL_TILE ? "any" : decimal_cell(region["physical_tile"]),
           hex_cell(region["address"]), decimal_cell(region["size"])};
     }},
};

// Where the table `table` of info's `text` differs from the rows of `json`:
// its title counts them, and each row line shows its cells in order.
std::string info_table_difference(std::string_view text, const InfoTable& table, const nlohmann::json& json) {
  // The pointer in `rows` must exist in the JSON; json.at throws otherwise.
  const auto& rows = json.at(nlohmann::json::json_pointer(std::string(table.rows)));
  const auto lines = lines_of(std::string(text));
  const auto title = fmt::format("{} ({})", table.title, rows.size());
  // The title line must equal "Title (N)" once leading spaces are skipped, so a wrong count reads
  // as a missing title.
  const auto at = std::ranges::find_if(lines, [&](const std::string& line) {
    const auto start = line.find_first_not_of(' ');
    return start != std::string::npos && line.compare(start, std::string::npos, title) == 0;
  });
  if (at == lines.end()) {
    return fmt::format("no line \"{}\"", title);
  }
  // The row lines follow the title line and one heading line.
  const auto first_row = static_cast<std::size_t>(at - lines.begin()) + 2;  // after the column headings
  for (std::size_t index = 0; index < rows.size(); ++index) {
    if (first_row + index >= lines.size()) {
      return fmt::format("{}: row {} missing", table.title, index);
    }
    // The cells of a row are two or more spaces apart; a name may hold such
    // a run too, so the expected cells need only be among them in order.
    const auto& line = lines[first_row + index];
    std::vector<std::string> shown;
    // Splits at runs of two or more spaces; "a b  c" gives "a b" and "c".
    for (std::size_t start = line.find_first_not_of(' '); start != std::string::npos;) {
      const auto end = line.find("  ", start);
      shown.push_back(line.substr(start, end - start));
      start = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    auto next = shown.begin();
    for (const auto& cell : table.cells(rows[index])) {
      // Each expected cell must equal a whole shown cell after the previous match. Cells between
      // them, such as names, are skipped.
      next = std::find(next, shown.end(), cell);
      if (next == shown.end()) {
        return fmt::format("{} row {}: no cell {} in {}", table.title, index, cell, visible(line));
      }
      ++next;
    }
  }
  return {};
}

// The sections of `flag` in `text`, info's text of every section: from the
// line of its first title to the next title of another section, without the
// blank line before that.
std::string section_text(std::string_view text, const InfoFlag& flag) {
  std::string block;
  bool inside = false;
  for (const auto& line : lines_of(text)) {
    // A non-empty line without indentation is a title, so only at titles does being inside switch.
    // Indented and blank lines keep the state.
    if (!line.empty() && line.front() != ' ') {
      // Prefix match, so "Debug symbols (4)" counts for the title "Debug symbols".
      inside = std::ranges::any_of(flag.titles, [&](std::string_view title) { return line.starts_with(title); });
    }
    if (inside) {
      block += line + "\n";
    }
  }
  // Trims blank lines at the end, leaving the one newline after the last line, as zorpkg prints a
  // lone section.
  while (block.ends_with("\n\n")) {
    block.pop_back();
  }
  return block;
}

// info's text and JSON of every section agree, row by row; each flag alone
// shows what it shows among all the others. (What the JSON holds is held
// against Python's records in PythonAgrees.)
TEST_F(PropertyPaths, ZorpkgInfoAgrees) {
  each_case([&](const Written& written, Findings& findings) {
    // Two runs with every flag, in JSON and in text.
    const auto json = run(info_arguments(written.package_path, {"--json"}));
    const auto text = run(info_arguments(written.package_path, {}));
    // One object per package named.
    const auto documents = nlohmann::json::parse(json.out, nullptr, false);
    // A failed run or a document that is not one object stops this case; its table checks would
    // not mean anything.
    if (json.status != 0 || text.status != 0 || !documents.is_array() || documents.size() != 1) {
      findings.push_back({"zorpkg info", fmt::format("exit {} and {}: {}", json.status, text.status,
                                                     shortened(json.err + text.err))});
      return;
    }
    const auto& document = documents[0];
    // Every table's text must agree with the JSON document.
    for (const auto& table : INFO_TABLES) {
      if (auto found = info_table_difference(text.out, table, document); !found.empty()) {
        findings.push_back({"zorpkg info text against its JSON", found});
      }
    }
    const auto& header = document["header"];
    // The header's text lines are matched exactly, spacing included. The window end is base plus
    // size.
    if (!text.out.contains(fmt::format("  schema version:   {}\n", header["schema_version"].get<std::uint64_t>())) ||
        !text.out.contains(fmt::format("  memory window:    {:#x}..{:#x} ({} bytes)\n",
                                       header["tile_memory_base"].get<std::uint64_t>(),
                                       header["tile_memory_base"].get<std::uint64_t>() +
                                           header["tile_memory_size"].get<std::uint64_t>(),
                                       header["tile_memory_size"].get<std::uint64_t>()))) {
      findings.push_back({"zorpkg info header text against its JSON", shortened(text.out)});
    }
    // One flag per case, in turn: alone, it shows in both forms exactly
    // what it shows among all the others.
    const auto& flag = INFO_FLAGS[written.seed.index % INFO_FLAGS.size()];
    // The single flag's JSON must be one object holding the file name and exactly that flag's
    // keys, equal to the full run's sections.
    const auto alone_json = run({"info", written.package_path, std::string(flag.flag), "--json"});
    nlohmann::json expected{{"file", written.package_path}};
    for (const auto key : flag.keys) {
      expected[std::string(key)] = document[std::string(key)];
    }
    if (alone_json.status != 0 || nlohmann::json::parse(alone_json.out, nullptr, false) != nlohmann::json::array({expected})) {
      findings.push_back({fmt::format("zorpkg info {} --json", flag.flag), shortened(alone_json.out + alone_json.err)});
    }
    const auto alone_text = run({"info", written.package_path, std::string(flag.flag)});
    // The single flag's text must be its sections cut from the full text, so it shows neither more
    // nor less.
    if (alone_text.status != 0 || alone_text.out != section_text(text.out, flag)) {
      findings.push_back({fmt::format("zorpkg info {}", flag.flag), shortened(alone_text.out + alone_text.err)});
    }
  }, INFO_CASES);
}

// validate, in text and as JSON, of every case's package and its copy with
// one rule broken, all in one run each; pack of the broken copy's JSON; and
// the same files under a --max-input that none of them fits.
TEST_F(PropertyPaths, ZorpkgValidateAgrees) {
  // What one case expects: index 0 of each pair is the package and 1 is its mutant.
  struct Expected {
    CaseSeed seed;
    std::string rule;
    std::array<std::string, 2> files;
    std::array<std::vector<std::string>, 2> lines;
    Findings findings;
  };
  // Expectations are built first, so that all files go to zorpkg in one validate run per form.
  std::vector<Expected> cases;
  std::vector<std::string> files;
  nlohmann::json expected_json = nlohmann::json::array();
  std::size_t smallest = std::numeric_limits<std::size_t>::max();
  for (const auto& seed : case_seeds(PROCESS_CASES)) {
    const auto written = write_case(seed);
    // The library's reading of each file is the reference for validate's lines and JSON.
    const auto base = Application::read(written.package);
    const auto base_bytes = as_text(written.package);
    const auto mutant_bytes = read_file(written.mutant_path);
    const auto mutant = Application::read(as_bytes(mutant_bytes));
    Expected entry{.seed = seed,
                   .rule = written.broken.name,
                   .files = {written.package_path, written.mutant_path},
                   .lines = {validate_lines(written.package_path, base_bytes, base),
                             validate_lines(written.mutant_path, mutant_bytes, mutant)},
                   .findings = {}};
    // pack refuses the broken copy's JSON, the first rule it names as validate names it.
    if (const auto decoded = Application::decode(as_bytes(read_file(written.mutant_path)))) {
      // The broken model's reference JSON, indented, goes to pack through stdin.
      const auto packed = run({"pack", "-", "-o", path("repacked.pkg")}, reference::application_json(*decoded).dump(2));
      // Rule errors name the JSON text as its warnings do.
      auto expected = error_lines("zorpkg: ", decoded->validate().error());
      // pack names its input "<stdin>" in the first line; the detail lines stay as error_lines
      // gives them.
      expected.front() = "zorpkg: error: <stdin>: " + decoded->validate().error().description();
      if (auto found = first_error_difference(packed.err, expected);
          packed.status != 1 || !found.empty()) {
        entry.findings.push_back(
            {"zorpkg pack: " + written.broken.name, fmt::format("exit {}, {}", packed.status, found)});
      }
    }
    // Files are appended in pairs, package then mutant, so file index i belongs to case i / 2.
    files.insert(files.end(), entry.files.begin(), entry.files.end());
    expected_json.push_back(validate_json(written.package_path, base_bytes, base));
    expected_json.push_back(validate_json(written.mutant_path, mutant_bytes, mutant));
    // The smallest of all files sets the --max-input bound below.
    smallest = std::min({smallest, written.package.size(), read_file(written.mutant_path).size()});
    cases.push_back(std::move(entry));
  }
  const auto with_files = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), files.begin(), files.end());
    return run(arguments);
  };

  // Each package's lines start with its name.
  const auto text = with_files({"validate"});
  // At least one mutant breaks a rule, so the whole run must exit 1.
  EXPECT_EQ(text.status, 1);
  // A leading newline lets the first file match the "\nFILE: " pattern too. The ": " keeps
  // "case1.pkg" from matching "case10.pkg".
  const std::string out = "\n" + text.out;
  std::vector<std::size_t> starts;
  for (const auto& file : files) {
    // Each search starts at the previous file's start, so files are found in order. After a file
    // that is not found, the search restarts from the top.
    starts.push_back(
        out.find("\n" + file + ": ", starts.empty() || starts.back() == std::string::npos ? 0 : starts.back()));
  }
  starts.push_back(out.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    const auto shown = starts[index] == std::string::npos || starts[index + 1] == std::string::npos
                           ? std::string()
                           : out.substr(starts[index] + 1, starts[index + 1] - starts[index] - 1);
    auto& entry = cases[index / 2];
    if (auto found = lines_difference(shown, entry.lines[index % 2]); !found.empty()) {
      entry.findings.push_back({index % 2 == 0 ? "zorpkg validate" : "zorpkg validate: " + entry.rule, found});
    }
  }

  const auto json = with_files({"validate", "--json"});
  const auto parsed = nlohmann::json::parse(json.out, nullptr, false);
  EXPECT_EQ(json.status, 1);
  // Without one result per file, the test stops here and no tally is reported.
  ASSERT_TRUE(parsed.is_array() && parsed.size() == files.size()) << shortened(json.out);
  for (std::size_t index = 0; index < files.size(); ++index) {
    // Results are matched to files by position, in the order the files were given.
    if (parsed[index] != expected_json[index]) {
      cases[index / 2].findings.push_back(
          {index % 2 == 0 ? "zorpkg validate --json" : "zorpkg validate --json: " + cases[index / 2].rule,
           json_difference(expected_json[index], parsed[index])});
    }
  }

  // One byte under the smallest file, so every file exceeds it. With smallest 120 the bound is
  // 119. The option comes before the subcommand.
  const auto limited = with_files({"--max-input", std::to_string(smallest - 1), "validate", "--json"});
  const auto refused = nlohmann::json::parse(limited.out, nullptr, false);
  for (std::size_t index = 0; index < files.size(); ++index) {
    // Every result must report "ok": false; a missing "ok" counts as accepted.
    if (!refused.is_array() || refused.size() != files.size() || refused[index].value("ok", true)) {
      cases[index / 2].findings.push_back(
          {"zorpkg --max-input", fmt::format("a file of more than {} bytes is read: {}", smallest - 1, files[index])});
    }
  }

  // Findings gathered per case become failures only here, after every run.
  Tally tally;
  for (const auto& entry : cases) {
    tally.add(entry.seed, entry.findings);
  }
  tally.report(cases.size());
}

// The rows of the table that follows the line starting with `title` in
// zorpkg's text, from the line after its heading (the first line starting
// with `heading`) to the blank line that ends it, each without its leading
// spaces.
std::vector<std::string> table_rows(std::string_view text, std::string_view title, std::string_view heading) {
  const auto trimmed = [](const std::string& line) {
    // A line of spaces only becomes empty.
    return line.substr(std::min(line.find_first_not_of(' '), line.size()));
  };
  const auto lines = lines_of(text);
  // The title is matched at column 0, the heading after indentation is trimmed.
  auto line = std::ranges::find_if(lines, [&](const std::string& each) { return each.starts_with(title); });
  line = std::find_if(line, lines.end(), [&](const std::string& each) { return trimmed(each).starts_with(heading); });
  std::vector<std::string> rows;
  // Without the title or heading the search ends at the end, and there are no rows; otherwise rows
  // run to the first blank line.
  for (line = line == lines.end() ? line : std::next(line); line != lines.end() && !line->empty(); ++line) {
    rows.push_back(trimmed(*line));
  }
  return rows;
}

// A row's first column: up to the two spaces that separate columns.
std::string first_column(const std::string& row) { return row.substr(0, row.find("  ")); }

// Each row's first `count` words, joined by one space.
std::vector<std::string> leading_words(const std::vector<std::string>& rows, std::size_t count) {
  std::vector<std::string> found;
  for (const auto& row : rows) {
    std::istringstream words(row);
    std::string word;
    std::string joined;
    // Splits on whitespace; a row with fewer words gives fewer. Row "3 1  1200" with count 2 gives
    // "3 1".
    for (std::size_t index = 0; index < count && words >> word; ++index) {
      joined += (index == 0 ? "" : " ") + word;
    }
    found.push_back(joined);
  }
  return found;
}

// Names as "[a, b]" for failure messages.
std::string listed(const std::vector<std::string>& names) { return fmt::format("[{}]", fmt::join(names, ", ")); }

// Where profile-show's text lists the kinds, the slowest tiles or the
// phases otherwise than its JSON (both complete).
std::string show_text_difference(std::string_view text, const nlohmann::json& figures) {
  std::vector<std::string> kinds;
  for (const auto& group : figures["by_kind"]) {
    // Kinds as the JSON lists them; the text's first word of each row must follow the same order.
    kinds.push_back(group["name"]);
  }
  std::vector<std::string> tiles;
  for (const auto& tile : figures["load_balance"]["slowest_tiles"]) {
    // dump() prints the tile number in decimal, as the text row starts.
    tiles.push_back(tile["physical_tile"].dump());
  }
  std::vector<std::string> phases;
  for (const auto& phase : figures["by_phase"]) {
    // Epoch and phase numbers, space-joined as the text's first two words.
    phases.push_back(fmt::format("{} {}", phase["epoch"].dump(), phase["phase"].dump()));
  }
  for (const auto& [what, got, expected] :
       {std::tuple{"kinds", leading_words(table_rows(text, "By kind", "kind"), 1), kinds},
        std::tuple{"tiles", leading_words(table_rows(text, "Slowest tiles", "tile"), 1), tiles},
        // The heading, not the sentence on the worst phase of an epoch.
        std::tuple{"phases", leading_words(table_rows(text, "By phase", "epoch  "), 2), phases}}) {
    // Lists are compared in full, so a missing, extra or reordered row each counts.
    if (got != expected) {
      return fmt::format("{}: text {}, JSON {}", what, listed(got), listed(expected));
    }
  }
  return {};
}

// Where profile-diff's JSON of `base` and `next` (every row) lacks a row or
// ranks one otherwise than by decreasing change, then name; or where its
// text (every row) lists a group otherwise.
std::string diff_difference(const nlohmann::json& got, std::string_view text, const ProfileReport& base,
                            const ProfileReport& next) {
  // Output that did not parse, or lacks "rows", is not a comparison.
  if (got.is_discarded() || !got.contains("rows")) {
    return "not a comparison";
  }
  std::map<std::string, std::vector<const nlohmann::json*>> groups;
  // Rows grouped by their "group", keeping the JSON's order within each group.
  for (const auto& row : got["rows"]) {
    groups[row["group"].get<std::string>()].push_back(&row);
  }
  // Every kind, operation, kernel and tile of either run, each once.
  for (const auto* report : {&base, &next}) {
    // The same summary and shared-origin timeline the other profile checks use.
    const auto figures = reference::summary(*report, reference::timeline(*report, TimeOrigin::Shared));
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [group, list] : {std::pair{"kind", &figures.by_kind}, std::pair{"operation", &figures.by_operation},
                                      std::pair{"kernel", &figures.by_kernel}}) {
      for (const auto& each : *list) {
        expected.emplace_back(group, each.name);
      }
    }
    for (const auto& tile : figures.by_tile) {
      expected.emplace_back("tile", std::to_string(tile.physical_tile));
    }
    for (const auto& [group, name] : expected) {
      // Every kind, operation, kernel and tile name of either report must have a row in its group.
      if (std::ranges::none_of(groups[group], [&](const nlohmann::json* row) { return (*row)["name"] == name; })) {
        return fmt::format("no {} row \"{}\"", group, name);
      }
    }
  }
  const auto magnitude = [](const nlohmann::json* row) {
    const auto delta = (*row)["delta_cycles"].get<std::int64_t>();
    // The absolute change, taken in unsigned arithmetic, so the smallest int64 gives 2^63 without
    // overflow.
    return delta < 0 ? 0 - static_cast<std::uint64_t>(delta) : static_cast<std::uint64_t>(delta);
  };
  const auto sort_name = [](const nlohmann::json* row) {
    const auto name = (*row)["name"].get<std::string>();
    // A phase name without an "epoch " prefix sorts as if in "epoch 0".
    return (*row)["group"] == "phase" && !name.starts_with("epoch ") ? "epoch 0 " + name : name;
  };
  for (const auto& [group, rows] : groups) {
    std::set<std::string> seen;
    for (std::size_t index = 0; index < rows.size(); ++index) {
      // A name may appear only once within its group.
      if (!seen.insert((*rows[index])["name"].get<std::string>()).second) {
        return fmt::format("{} row {} twice", group, (*rows[index])["name"].dump());
      }
      // Rows outside "run" must have non-increasing change, with ties in natural order of name.
      // Changes 7, 7, 3 with names "b", "a" first are out of order.
      if (index > 0 && group != "run" &&
          (magnitude(rows[index]) > magnitude(rows[index - 1]) ||
           (magnitude(rows[index]) == magnitude(rows[index - 1]) &&
            reference::natural_less(sort_name(rows[index]), sort_name(rows[index - 1]))))) {
        return fmt::format("{} row {} ranks after {}", group, (*rows[index])["name"].dump(),
                           (*rows[index - 1])["name"].dump());
      }
    }
  }
  for (const auto* group : {"kind", "tile", "phase"}) {
    std::vector<std::string> expected;
    // The JSON order of kinds, tiles and phases is what the text's first column must list.
    for (const auto* row : groups[group]) {
      expected.push_back((*row)["name"]);
    }
    std::vector<std::string> shown;
    for (const auto& row : table_rows(text, fmt::format("By {}", group), group)) {
      shown.push_back(first_column(row));
    }
    if (shown != expected) {
      return fmt::format("{} rows: text {}, JSON {}", group, listed(shown), listed(expected));
    }
  }
  return {};
}

TEST_F(PropertyPaths, ZorpkgProfileAgrees) {
  each_case([&](const Written& written, Findings& findings) {
    const auto& input = written.input;
    // cli_clock turns 0 into 1, matching what the CLI is given.
    const auto expected = reference::profile_report(input.application, input.run_output, cli_clock(input));
    const auto got = run({"profile", "-q", written.package_path, "--runtime-output", written.run_path, "--clock-hz",
                          std::to_string(cli_clock(input)), "-o", path("derived.rep")});
    const auto report = ProfileReport::read(as_bytes(read_file(path("derived.rep"))));
    // A success must produce a file that reads back equal to the reference. A refusal must exit 1
    // with the reference's message on the first stderr line.
    const bool same = expected
                          ? got.status == 0 && report && *report == *expected
                          : got.status == 1 && shows(lines_of(got.err).front(), "zorpkg: error: " + expected.error());
    if (!same) {
      findings.push_back(
          {"zorpkg profile", fmt::format("expected {}, got exit {}, {}", expected ? "a report" : expected.error(),
                                         got.status, shortened(got.err))});
    }
    // The free report is shown always; the derived one only when the reference derived it.
    std::vector<std::pair<std::string, const ProfileReport*>> reports{{written.free_report_path, &input.free_report}};
    if (expected) {
      reports.emplace_back(path("derived.rep"), &*expected);
    }
    for (const auto& [file, shown] : reports) {
      const auto laid_out = reference::timeline(*shown, TimeOrigin::Shared);
      // The JSON is complete without --top.
      std::vector<std::string> arguments{"profile-show", file, "--json", "--tiles"};
      // The trace file is asked for only when the report has a clock rate.
      if (shown->clock_hz != 0) {
        arguments.insert(arguments.end(), {"--chrome-trace", path("trace.json")});
      }
      const auto figures = run(arguments);
      if (auto found = summary_json_difference(nlohmann::json::parse(figures.out, nullptr, false),
                                               reference::summary(*shown, laid_out), laid_out, 0);
          figures.status != 0 || !found.empty()) {
        findings.push_back({"zorpkg profile-show --json",
                            fmt::format("exit {}: {} {}", figures.status, found, shortened(figures.err))});
      }
      if (shown->clock_hz != 0) {
        if (auto found = trace_difference(read_file(path("trace.json")), *shown); !found.empty()) {
          findings.push_back({"zorpkg profile-show --chrome-trace", found});
        }
      }
      // The text run uses --top 0, and its lists are held against the full JSON run just made.
      const auto text = run({"profile-show", file, "--top", "0"});
      const auto parsed = nlohmann::json::parse(figures.out, nullptr, false);
      if (auto found = parsed.is_discarded() ? std::string("no JSON") : show_text_difference(text.out, parsed);
          text.status != 0 || !found.empty()) {
        findings.push_back({"zorpkg profile-show text", fmt::format("exit {}: {}", text.status, found)});
      }
    }
    if (expected) {
      // The free report as base and the derived one as next, in both output forms.
      const auto json = run({"profile-diff", written.free_report_path, path("derived.rep"), "--json"});
      const auto text = run({"profile-diff", written.free_report_path, path("derived.rep"), "--top", "0"});
      if (auto found = diff_difference(nlohmann::json::parse(json.out, nullptr, false), text.out, input.free_report,
                                       *expected);
          json.status != 0 || text.status != 0 || !found.empty()) {
        findings.push_back({"zorpkg profile-diff", fmt::format("exit {} and {}: {} {}", json.status, text.status,
                                                               found, shortened(json.err + text.err))});
      }
    }
  });
}

TEST_F(PropertyPaths, PythonAgrees) {
  // An empty module path at build time skips the whole test.
  if (std::string_view(ZOR_PROPERTY_PYTHONPATH).empty()) {
    GTEST_SKIP() << "built without the Python module";
  }
  std::vector<Written> cases;
  nlohmann::json manifest = nlohmann::json::array();
  // What dump writes, Python checks against the schema zorpkg gives editors.
  const auto schema_path = path("package.schema.json");
  // The schema file is made once and named in every case's manifest entry.
  const auto schema = run({"schema", "-o", schema_path});
  ASSERT_EQ(schema.status, 0) << schema.err;
  for (const auto& seed : case_seeds(PROCESS_CASES)) {
    auto written = write_case(seed);
    const auto& application = written.input.application;
    const auto prefix = path(fmt::format("case{}", seed.index));
    // Path 1 picks the tile, as ZorpkgTileImagesAgree does.
    std::vector<std::uint32_t> tiles{
        application.tiles[chosen(written.input, 1) % application.tiles.size()].physical_tile};
    nlohmann::json bindings = nlohmann::json::array();
    // Inputs then weights; answer["bindings"] is read back in this order.
    for (const auto* list : {&application.inputs, &application.weights}) {
      for (const auto& binding : *list) {
        bindings.push_back(binding.name);
      }
    }
    nlohmann::json outputs = nlohmann::json::array();
    for (const auto& output : application.outputs) {
      outputs.push_back(output.name);
    }
    // Each report is paired with the path where Python writes its trace.
    nlohmann::json reports = nlohmann::json::array({{written.free_report_path, prefix + ".free.trace"}});
    // The raw clock rate here, unlike the CLI's cli_clock.
    const auto derived = reference::profile_report(application, written.input.run_output, written.input.clock_hz);
    if (derived) {
      std::vector<std::uint8_t> bytes;
      static_cast<void>(derived->write(bytes));
      // Written so Python reads the same derived report the reference made.
      reports.push_back(
          {write_file(fmt::format("case{}.derived.rep", seed.index), as_text(bytes)), prefix + ".derived.trace"});
    }
    manifest.push_back(
        {{"package", written.package_path},
         {"mutant", written.mutant_path},
         {"run", written.run_path},
         {"clock_hz", written.input.clock_hz},
         {"tiles", tiles},
         {"bindings", bindings},
         {"outputs", outputs},
         {"reports", reports},
         {"broken_json", write_file(fmt::format("case{}.broken.json", seed.index), broken_json(written))},
         {"schema", schema_path}});
    cases.push_back(std::move(written));
  }
  const auto manifest_path = write_file("manifest.json", manifest.dump());
  // Under the sanitizers the interpreter needs their runtime preloaded.
  const std::string_view preload = ZOR_PROPERTY_PYTHON_PRELOAD;
  // One interpreter start runs every case from the manifest, writing answers to one file and
  // errors to another. Paths are single-quoted for the shell.
  const auto command =
      fmt::format("{}PYTHONPATH='{}' PYTHONDONTWRITEBYTECODE=1 '{}' '{}' '{}' > '{}' 2> '{}'",
                  preload.empty() ? "" : fmt::format("LD_PRELOAD='{}' ASAN_OPTIONS=detect_leaks=0 ", preload),
                  ZOR_PROPERTY_PYTHONPATH, ZOR_PROPERTY_PYTHON, ZOR_PROPERTY_PYTHON_SCRIPT, manifest_path,
                  path("answers.json"), path("python.err"));
  // A non-zero exit fails the test, showing the interpreter's stderr.
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(path("python.err"));
  const auto answers = nlohmann::json::parse(read_file(path("answers.json")));
  // Answers are matched to cases by position.
  ASSERT_EQ(answers.size(), cases.size());

  Tally tally;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& written = cases[index];
    const auto& application = written.input.application;
    const auto& answer = answers[index];
    const auto& entry = manifest[index];
    Findings findings;
    const auto add = [&](std::string path, std::string detail) {
      findings.push_back({std::move(path), std::move(detail)});
    };
    const auto error_text = [](const nlohmann::json& got) {
      // An answer's error object when it has one, else the answer shortened.
      return got.contains("error") ? got["error"].dump() : shortened(got.dump());
    };
    // A case Python could not run at all gives one finding and skips its other checks.
    if (answer.contains("failed")) {
      add("Python", answer["failed"].dump());
      tally.add(written.seed, findings);
      continue;
    }
    const auto json = zor::application_to_json(application);
    for (const auto& [got, path] : {std::pair{answer["json"][0], "Python read().to_json()"},
                                    std::pair{answer["json"][1], "Python open().to_json()"}}) {
      // Python's JSON text must equal the library's decimal dump exactly, for both ways of
      // reading.
      if (!got.contains("value") || got["value"] != json) {
        add(path, error_text(got));
      }
    }
    // What info shows of every section is what Python works out from the
    // records it reads.
    const auto info = run(info_arguments(written.package_path, {"--json"}));
    auto info_json = nlohmann::json::parse(info.out, nullptr, false);
    if (info_json.is_array() && info_json.size() == 1) {
      info_json = info_json[0];
      // zorpkg adds the file name; Python's records are compared without it.
      info_json.erase("file");
    }
    if (info.status != 0 || !answer["info"].contains("value") || info_json != answer["info"]["value"]) {
      add("zorpkg info --json against Python's records",
          answer["info"].contains("value") && !info_json.is_discarded()
              ? json_difference(nlohmann::ordered_json(info_json), nlohmann::ordered_json(answer["info"]["value"]))
              : shortened(info.out + info.err) + " / " + error_text(answer["info"]));
    }
    // Only an empty value agrees; anything else is reported.
    if (!answer["schema"].contains("value") || !answer["schema"]["value"].empty()) {
      add("JSON Schema of the package JSON", error_text(answer["schema"]));
    }
    const auto tile = entry["tiles"][0].get<std::uint32_t>();
    const auto image = reference::tile_image(application, tile);
    for (std::size_t source = 0; source < 2; ++source) {
      const auto& got = answer["tile_images"][source];
      // The image must match as hex, or a refusal must carry the reference's message as its
      // description.
      const bool same = image ? got.contains("value") && got["value"] == reference::hex(*image)
                              : got.contains("error") && got["error"]["description"] == image.error();
      if (!same) {
        add(source == 0 ? "Python tile_image" : "Python tile_image (open)",
            fmt::format("tile {}: {}", tile, error_text(got)));
      }
    }
    const auto array_agrees = [](const nlohmann::json& got, const Binding& binding,
                                 const std::expected<std::vector<std::uint8_t>, reference::Refusal>& expected) {
      // A refusal must be a PackageError whose description describes the reference's refusal.
      if (!expected) {
        return got.contains("error") && got["error"]["type"] == "PackageError" &&
               reference::describes(expected.error(), got["error"]["description"].get<std::string>());
      }
      const auto form = reference::npy_form(binding, expected->size());
      // An array must match the bytes in hex, and the dtype and shape that npy_form gives for
      // them.
      return got.contains("value") && got["value"]["hex"] == reference::hex(*expected) &&
             got["value"]["dtype"] == form.descr && got["value"]["shape"] == nlohmann::json(form.shape);
    };
    std::size_t position = 0;
    for (const auto* list : {&application.inputs, &application.weights}) {
      for (const auto& binding : *list) {
        // Position runs across inputs then weights, as in the manifest.
        const auto& got = answer["bindings"][position++];
        if (!array_agrees(got, binding, reference::extract_binding(application, binding))) {
          add("Python extract", fmt::format("{}: {}", visible(binding.name), error_text(got)));
        }
      }
    }
    for (std::size_t output = 0; output < application.outputs.size(); ++output) {
      const auto& got = answer["outputs"][output];
      if (!array_agrees(got, application.outputs[output],
                        reference::extract_output(application, output, written.input.run_output))) {
        add("Python extract with runtime_output",
            fmt::format("{}: {}", visible(application.outputs[output].name), error_text(got)));
      }
    }
    nlohmann::json warnings = nlohmann::json::array();
    const auto found_warnings = package_warnings(application).value();
    for (const auto& warning : found_warnings) {
      // Each warning as [kind, location, message]; the list must match in order.
      warnings.push_back({warning_name(warning.kind), warning.location, warning.message});
    }
    if (!answer["warnings"].contains("value") || answer["warnings"]["value"] != warnings) {
      add("Python warnings", error_text(answer["warnings"]));
    }
    // Validation of the valid package only needs to give a value.
    if (!answer["validate"].contains("value")) {
      add("Python validate", error_text(answer["validate"]));
    }
    const auto mutant = Application::read(as_bytes(read_file(written.mutant_path)));
    // Texts go through as_python_text because Python holds undecodable bytes as \xNN escapes. The
    // kind is printed with the library's stream operator.
    const auto library_error = [](const PackageError& error) {
      return nlohmann::json{{"type", "PackageError"},
                            {"kind", fmt::format("{}", fmt::streamed(error.kind()))},
                            {"description", as_python_text(error.description())},
                            {"location", as_python_text(error.location())},
                            {"detail", as_python_text(error.detail())}};
    };
    // The library must refuse the mutant, and Python's error must equal the library's field for
    // field.
    if (mutant || !answer["mutant"].contains("error") || answer["mutant"]["error"] != library_error(mutant.error())) {
      add("Python read: " + written.broken.name, error_text(answer["mutant"]));
    }
    const auto report = reference::profile_report(application, written.input.run_output, written.input.clock_hz);
    const auto& profile = answer["profile"];
    bool same_report = false;
    if (report && profile.contains("value")) {
      std::vector<std::uint8_t> bytes;
      // The hex text is read two digits per byte, so "0aff" gives {0x0a, 0xff}; a trailing odd
      // digit is ignored.
      for (std::size_t at = 0; at + 1 < profile["value"].get<std::string>().size(); at += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoul(profile["value"].get<std::string>().substr(at, 2), nullptr, 16)));
      }
      const auto read = ProfileReport::read(bytes);
      same_report = read && *read == *report;
    } else if (!report && profile.contains("error")) {
      // When the reference refuses, Python's description must be the same message.
      same_report = profile["error"]["description"] == report.error();
    }
    if (!same_report) {
      add("Python profile_report",
          fmt::format("expected {}, got {}", report ? "a report" : report.error(), error_text(profile)));
    }
    std::vector<const ProfileReport*> shown{&written.input.free_report};
    if (report) {
      shown.push_back(&*report);
    }
    // answer["reports"] follows the manifest's order: free report, then derived.
    for (std::size_t at = 0; at < shown.size(); ++at) {
      const auto& got = answer["reports"][at];
      const auto laid_out = reference::timeline(*shown[at], TimeOrigin::Shared);
      if (!got["summary"].contains("value")) {
        add("Python summary_json", error_text(got["summary"]));
      } else if (auto found = summary_json_difference(nlohmann::json::parse(got["summary"]["value"].get<std::string>()),
                                                      reference::summary(*shown[at], laid_out), laid_out, 0);
                 !found.empty()) {
        add("Python summary_json", found);
      }
      const auto trace = reference::trace(*shown[at], laid_out);
      // When the reference cannot make a trace, Python must refuse with the same description.
      if (!trace) {
        if (!got["trace"].contains("error") || got["trace"]["error"]["description"] != trace.error()) {
          add("Python to_chrome_trace", error_text(got["trace"]));
        }
      } else if (!got["trace"].contains("value")) {
        add("Python to_chrome_trace", error_text(got["trace"]));
      } else if (auto found = trace_difference(read_file(entry["reports"][at][1].get<std::string>()), *shown[at]);
                 !found.empty()) {
        add("Python to_chrome_trace", found);
      }
    }
    // compare() is only checked when a derived report exists to compare with.
    if (report) {
      // What compare() reads: the rows of profile-diff --json, every one.
      const auto cli = run({"profile-diff", written.free_report_path, entry["reports"][1][0].get<std::string>(), "--json"});
      // Python's value must be the CLI's JSON text exactly.
      if (!answer.contains("comparison") || !answer["comparison"].contains("value") ||
          answer["comparison"]["value"] != cli.out) {
        add("Python compare", answer.contains("comparison") ? error_text(answer["comparison"]) : "missing");
      }
    }
    // The same text written for Python in the manifest, since broken_json depends only on the
    // case.
    const auto text = broken_json(written);
    const auto library = zor::application_from_json(text);
    // The library must refuse the text, and Python's error must equal its error with texts
    // escaped.
    if (library || !answer["broken_json"].contains("error") ||
        answer["broken_json"]["error"] != library_error(library.error())) {
      add("Python from_json of text that is not UTF-8",
          fmt::format("library: {}, Python: {}", library ? "accepted" : library.error().description(),
                      error_text(answer["broken_json"])));
    }
    tally.add(written.seed, findings);
  }
  tally.report(cases.size());
}

}  // namespace
}  // namespace zor::property

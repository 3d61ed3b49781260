// zorpkg end to end: deriving and showing profile reports.
#include "cli_fixture.hpp"
#include "support/profile_reports.hpp"
#include "support/two_runs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zor/package/profile.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zorpkg::cli_test {
namespace {

using testing::HasSubstr;
using testing::Not;

class ProfileTest : public ZorpkgTest {
 protected:
  // Each test starts from a fresh profiled package and a run output written as files, and keeps
  // their paths in package_ and run_output_.
  void SetUp() override {
    ZorpkgTest::SetUp();
    package_ = write_package("profiled.pkg", profiled_application());
    const auto output = profiled_run_output();
    run_output_ = write_file("run.bin", std::string(output.begin(), output.end()));
  }

  // `report` written to the file `name`: its path.
  std::string save_report(const std::string& name, const zor::ProfileReport& report) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(report.write(bytes).has_value());
    return write_file(name, std::string(bytes.begin(), bytes.end()));
  }

  // The two runs of two_runs() written to base.rep and new.rep: their paths.
  std::pair<std::string, std::string> write_two_runs() {
    // two_runs() gives a base run and a new run. They are saved under fixed names, so a second
    // call in the same test overwrites both files.
    const auto [base, next] = zor::test_support::two_runs();
    return {save_report("base.rep", base), save_report("new.rep", next)};
  }

  // Derives the report of the run at 1 MHz into report.bin.
  std::string derive_report() {
    // At 1,000,000 Hz one cycle is one microsecond, which keeps the times in the expected text
    // equal to the cycle counts. The profile command prints nothing on standard output when
    // writing to a file.
    const auto profiled = run({"profile", package_, "--runtime-output", run_output_, "--clock-hz", "1000000", "-o",
                               path("report.bin")});
    EXPECT_EQ(profiled.status, 0) << profiled.err;
    EXPECT_EQ(profiled.out, "");
    return path("report.bin");
  }

  std::string package_;
  std::string run_output_;
};

TEST_F(ProfileTest, ProfileShowPrintsTheSummaryAndTheTileDetailAskedFor) {
  const auto report = derive_report();
  const auto shown = run({"profile-show", report, "--by", "kind"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // 300 cycles at 1 MHz take 300 µs. Compute and Exchange take 150 cycles each, 50.0 % of the
  // total. No wait time is recorded, so the wait row shows zero.
  EXPECT_EQ(shown.out,
            "Profile: 1 tile (1 profiled), 2 steps, clock 1,000,000 Hz, shared time origin (counter 100)\n"
            "                                                 cycles     time\n"
            "elapsed                                             300   300 µs\n"
            "all steps, summed over tiles                        300   300 µs\n"
            "busy (not Idle), summed over tiles                  300   300 µs\n"
            "work (Compute, Exchange), summed over tiles         300   300 µs\n"
            "wait (Synchronization, Idle), summed over tiles       0  0.00 ns\n"
            "\n"
            "By kind (by cycles)\n"
            "kind      steps  cycles   share  mean  max    time\n"
            "Compute       1     150  50.0 %   150  150  150 µs\n"
            "Exchange      1     150  50.0 %   150  150  150 µs\n");

  // --top 1 with --sort name shows only the first of the two operations in name order, gather.
  // --tiles adds the per-tile table, and --tile 0 adds that tile's detail.
  const auto detail = run({"profile-show", report, "--tile", "0", "--tiles", "--top", "1", "--sort", "name"});
  EXPECT_EQ(detail.status, 0) << detail.err;
  EXPECT_THAT(detail.out, HasSubstr("By operation (1 of 2, by name)\n"
                                    "operation  steps  cycles   share  mean  max    time\n"
                                    "gather         1     150  50.0 %   150  150  150 µs\n"));
  EXPECT_THAT(detail.out, HasSubstr("\nTiles\n"));
  EXPECT_THAT(detail.out, HasSubstr("\nTile 0: 2 steps\n"));
  // The detail alone, with the tile in hex as every tile option takes it.
  const auto alone = run({"profile-show", report, "--no-summary", "--tile", "0x0"});
  EXPECT_EQ(alone.status, 0) << alone.err;
  // With --no-summary the output starts directly at the tile detail, with no "Profile:" header
  // anywhere.
  EXPECT_EQ(alone.out.substr(0, alone.out.find('\n') + 1), "Tile 0: 2 steps\n");
  EXPECT_THAT(alone.out, Not(HasSubstr("Profile:")));

  const auto missing = run({"profile-show", report, "--tile", "7"});
  EXPECT_EQ(missing.status, 1);
  // A missing tile gives status 1 and the nearest tile the report does have.
  EXPECT_EQ(missing.err, "zorpkg: error: profile report has no tile 7 (nearest: 0)\n");
  // Option values that cannot be parsed, including a negative --top, are usage errors with status
  // 2 rather than status 1.
  for (const auto& wrong : std::vector<std::vector<std::string>>{
           {"--by", "epoch"}, {"--sort", "fastest"}, {"--time-origin", "tile"}, {"--top", "-1"}}) {
    auto arguments = wrong;
    arguments.insert(arguments.begin(), {"profile-show", report});
    EXPECT_EQ(run(arguments).status, 2) << wrong[0] << " " << wrong[1];
  }
}

TEST_F(ProfileTest, ProfileShowPrintsJsonAndWritesTracesAndPages) {
  const auto report = derive_report();
  const auto json = run({"profile-show", report, "--json", "--tile", "0"});
  ASSERT_EQ(json.status, 0) << json.err;
  // With --json and --tile 0, the tile's samples come back with their raw counter cycles and the
  // step they record.
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["clock_hz"], 1000000);
  EXPECT_EQ(document["total_cycles"], 300);
  EXPECT_EQ(document["by_kind"].size(), 2U);
  const auto& samples = document["tile_samples"][0]["samples"];
  ASSERT_EQ(samples.size(), 2U);
  // The second step runs from cycle 250 to cycle 400, which is 150 cycles, or 150 µs at 1 MHz.
  EXPECT_EQ(samples[1]["start_cycle"], 250);
  EXPECT_EQ(samples[1]["end_cycle"], 400);
  EXPECT_EQ(samples[1]["step"]["operation"], "gather");

  // --tiles without --tile gives the same tile_samples as asking for tile 0, the report's only
  // tile.
  const auto whole = run({"profile-show", report, "--json", "--tiles"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(nlohmann::json::parse(whole.out)["tile_samples"], document["tile_samples"]);

  const auto exported = run({"profile-show", report, "--chrome-trace", path("trace.json"), "--html", path("page.html"),
                             "--time-origin", "per-tile"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_THAT(exported.out, testing::StartsWith("Profile: 1 tile "));
  const auto trace = nlohmann::json::parse(read_file(path("trace.json")));
  const auto& events = trace["traceEvents"];
  // The trace holds two metadata events, a thread ordering event and one event per step, which is
  // 2 + 1 + 2 = 5.
  ASSERT_EQ(events.size(), 5U);  // process name, thread name and order, two steps
  EXPECT_EQ(events[4]["name"], "gather");
  EXPECT_DOUBLE_EQ(events[4]["ts"].get<double>(), 150.0);
  // The duration of 150 µs is the gather step's 150 cycles at 1 MHz.
  EXPECT_DOUBLE_EQ(events[4]["dur"].get<double>(), 150.0);
  EXPECT_THAT(read_file(path("page.html")), testing::StartsWith("<!DOCTYPE html>"));

  // Sending the trace to a file leaves the JSON on standard output byte for byte the same.
  const auto json_and_trace = run({"profile-show", report, "--json", "--tile", "0", "--chrome-trace", path("trace2.json")});
  ASSERT_EQ(json_and_trace.status, 0) << json_and_trace.err;
  EXPECT_EQ(json_and_trace.out, json.out);

  const auto trace_only = run({"profile-show", report, "--chrome-trace", "-"});
  ASSERT_EQ(trace_only.status, 0) << trace_only.err;
  EXPECT_EQ(nlohmann::json::parse(trace_only.out)["traceEvents"].size(), 5U);

  // Two outputs cannot share standard output, so asking for both is a usage error with status 2.
  const auto both_to_stdout = run({"profile-show", report, "--json", "--html", "-"});
  EXPECT_EQ(both_to_stdout.status, 2);
}

TEST_F(ProfileTest, ARunOutputLongerThanThePackagesOutputsIsNamed) {
  auto output = profiled_run_output();
  const auto outputs_end = output.size();
  // 4096 zero bytes are appended past the 28 bytes the package's outputs span, giving 4,124 bytes
  // in all, the number quoted in the message.
  output.resize(outputs_end + 4096, 0);
  const auto longer = write_file("longer.bin", std::string(output.begin(), output.end()));
  ASSERT_EQ(outputs_end, 28U);
  const std::string message =
      "the run output holds 4,124 bytes; this package's outputs end at byte 28: is it a run of another package?";
  // A package without warnings of its own, so that --strict is about the run
  // output alone.
  auto application = profiled_application();
  // Pointing command_address into the first segment removes the package's only warning, so
  // --strict reacts to the run output alone.
  application.tiles[0].command_address = application.tiles[0].segments[0].address;
  const auto package = write_package("quiet.pkg", application);
  const auto warned = run({"profile", package, "--runtime-output", longer, "--clock-hz", "1e6", "-o",
                           path("warned.bin")});
  // Without --strict the oversized run output is only a warning, and the report is still written.
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_EQ(warned.err, "zorpkg: warning: " + message + "\n");
  EXPECT_TRUE(std::filesystem::exists(path("warned.bin")));

  const auto refused = run({"profile", package, "--runtime-output", longer, "--clock-hz", "1e6", "-o",
                            path("refused.bin"), "--strict"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "zorpkg: error: " + message + "\n");
  EXPECT_FALSE(std::filesystem::exists(path("refused.bin")));

  // Exactly the outputs' extent, also from a stream, passes quietly.
  const auto exact = run({"profile", package, "--runtime-output", "-", "--clock-hz", "1e6", "-o", path("exact.bin"),
                          "--strict"},
                         std::string(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(outputs_end)));
  EXPECT_EQ(exact.status, 0) << exact.err;
  EXPECT_EQ(exact.err, "");
}

TEST_F(ProfileTest, ProfileDiffAnswersWhatGotSlowerWithAnExitStatusForCi) {
  const auto [base_path, new_path] = write_two_runs();

  // The changes of these small runs are tens of cycles: none is noise here.
  const auto shown =
      run({"profile-diff", base_path, new_path, "--threshold", "35", "--top", "3", "--min-cycles", "0"});
  // Status 1 means at least one regression passed the threshold. This is the status a CI job can
  // test.
  EXPECT_EQ(shown.status, 1) << shown.err;
  // What got slower comes first, after the two file names.
  EXPECT_THAT(shown.out, HasSubstr("\nRegressions above 35 % (3)\n"
                                   "              base  new  delta  delta %   steps\n"
                                   "kind Compute   200  280    +80  +40.0 %  2 -> 3\n"
                                   "tile 1         150  210    +60  +40.0 %       3\n"
                                   "phase 0        150  210    +60  +40.0 %  6 -> 7\n"
                                   "\n"));
  // The elapsed time grew from 200 to 230 cycles, +15.0 %. That is below the threshold, so it
  // appears only in the run table.
  EXPECT_THAT(shown.out, HasSubstr("\nrun      base  new  delta  delta %   steps\n"
                                   "elapsed   200  230    +30  +15.0 %  6 -> 7\n"));
  EXPECT_THAT(shown.out, HasSubstr("steps: 1 appeared, 0 vanished\n"));
  // A kernel absent from the base run shows "added" instead of a percentage, because there is no
  // base to divide by.
  EXPECT_THAT(shown.out, HasSubstr("By kernel (3 of 4, by delta)\n"
                                   "kernel   base  new  delta  delta %   steps\n"
                                   "mm        200  260    +60  +30.0 %       2\n"
                                   "barrier   100   70    -30  -30.0 %       2\n"
                                   "sc          0   20    +20    added  0 -> 1\n"));

  // At 50 % nothing regresses, so the status is 0. --by operation replaces the kernel table with
  // the operation table.
  const auto quiet = run({"profile-diff", base_path, new_path, "--threshold", "50", "--by", "operation"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_THAT(quiet.out, HasSubstr("No regressions above 50 %\n"));
  EXPECT_THAT(quiet.out, HasSubstr("scale         0   20    +20    added  0 -> 1\n"));
  EXPECT_THAT(quiet.out, testing::Not(HasSubstr("By kernel")));

  const auto json = run({"profile-diff", base_path, new_path, "--json", "--threshold", "35", "--min-cycles", "0"});
  EXPECT_EQ(json.status, 1) << json.err;
  const auto document = nlohmann::json::parse(json.out);
  // The JSON holds each run's totals and the same three regressions as the text.
  EXPECT_EQ(document["new"]["elapsed_cycles"], 230);
  EXPECT_EQ(document["regressions"].size(), 3U);
  // Without a threshold or other options the comparison exits 0 for these runs.
  EXPECT_EQ(run({"profile-diff", base_path, new_path}).status, 0);

  const auto broken = run({"profile-diff", base_path, write_file("broken.rep", "not a report")});
  // An unreadable report makes profile-diff exit with status 2, so CI can tell a broken input from
  // a regression.
  EXPECT_EQ(broken.status, 2);
  EXPECT_THAT(broken.err, testing::StartsWith("zorpkg: error: "));
}

// A script reading --json, or a reader of the --html page, gets every row
// unless it asks for fewer; the text keeps a screenful. All list the rows in
// one order, numbers as numbers.
TEST_F(ProfileTest, JsonAndPagesHoldEveryRowUnlessTopIsGivenInTheTextsOrder) {
  // Twelve tiles, each with one operation of 100 cycles, give 12 rows in each group: more than the
  // 10 rows the text keeps.
  const auto report = save_report("twelve.rep", zor::test_support::numbered_tiles(12));
  // Reads one column of a JSON table as text. Numbers are dumped as digits, so tile and phase
  // numbers compare against numbered("", count).
  const auto names = [](const nlohmann::json& rows, const char* key) {
    std::vector<std::string> found;
    for (const auto& row : rows) {
      found.push_back(row[key].is_string() ? row[key].get<std::string>() : row[key].dump());
    }
    return found;
  };
  const auto numbered = [](std::string_view prefix, int count) {
    std::vector<std::string> found;
    for (int number = 0; number < count; ++number) {
      found.push_back(std::string(prefix) + std::to_string(number));
    }
    return found;
  };

  const auto summary = run({"profile-show", report, "--json"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  const auto figures = nlohmann::json::parse(summary.out);
  // JSON without --top lists all 12 operations, slowest tiles and phases, in the same order the
  // text uses.
  EXPECT_EQ(names(figures["by_operation"], "name"), numbered("op", 12));
  EXPECT_EQ(names(figures["load_balance"]["slowest_tiles"], "physical_tile"), numbered("", 12));
  EXPECT_EQ(names(figures["by_phase"], "phase"), numbered("", 12));
  const auto text = run({"profile-show", report, "--by", "operation"});
  // Each operation takes 100 of the 1,200 cycles, 8.3 %. The text cuts the list to 10 of the 12
  // rows.
  EXPECT_THAT(text.out, HasSubstr("By operation (10 of 12, by cycles)\n"
                                  "operation  steps  cycles  share  mean  max    time\n"
                                  "op0            1     100  8.3 %   100  100  100 µs\n"
                                  "op1            1     100  8.3 %   100  100  100 µs\n"
                                  "op2 "));
  const auto three = nlohmann::json::parse(run({"profile-show", report, "--json", "--top", "3"}).out);
  EXPECT_EQ(names(three["by_operation"], "name"), numbered("op", 3));

  // Comparing a report with itself still lists all 12 tiles in the JSON rows, even though every
  // delta is zero.
  const auto compared = run({"profile-diff", report, report, "--json"});
  ASSERT_EQ(compared.status, 0) << compared.err;
  std::vector<std::string> tiles;
  const auto comparison = nlohmann::json::parse(compared.out);
  for (const auto& row : comparison["rows"]) {
    if (row["group"] == "tile") {
      tiles.push_back(row["name"]);
    }
  }
  EXPECT_EQ(tiles, numbered("", 12));
  const auto diff_text = run({"profile-diff", report, report, "--by", "tile"});
  EXPECT_THAT(diff_text.out, HasSubstr("By tile (10 of 12, by delta)\n"
                                       "tile  base  new  delta  delta %  steps\n"
                                       "0      100  100      0   +0.0 %      1\n"
                                       "1      100  100      0   +0.0 %      1\n"
                                       "2 "));
  const auto top = nlohmann::json::parse(run({"profile-diff", report, report, "--json", "--top", "2"}).out);
  // The run's three rows, the one kind and kernel, two operations, tiles and phases.
  EXPECT_EQ(top["rows"].size(), 11U);

  // A page's tables hold every row too, unless --top is given.
  const auto page_figures = [&](std::vector<std::string> arguments, const std::string& id) {
    const auto page = path("page.html");
    arguments.insert(arguments.end(), {"--html", page});
    const auto shown = run(arguments);
    EXPECT_EQ(shown.status, 0) << shown.err;
    const auto html = read_file(page);
    // The JSON starts after the first '>' that follows the id attribute and ends at the next
    // "</script>".
    const auto start = html.find('>', html.find("id=\"" + id + "\"")) + 1;
    return nlohmann::json::parse(html.substr(start, html.find("</script>", start) - start));
  };
  EXPECT_EQ(names(page_figures({"profile-show", report}, "zor-summary")["by_operation"], "name"),
            numbered("op", 12));
  EXPECT_EQ(page_figures({"profile-show", report, "--top", "3"}, "zor-summary")["by_operation"].size(), 3U);
  // The comparison page holds exactly the rows of the --json output.
  EXPECT_EQ(page_figures({"profile-diff", report, report}, "zor-comparison")["rows"],
            nlohmann::json::parse(run({"profile-diff", report, report, "--json"}).out)["rows"]);
  EXPECT_EQ(page_figures({"profile-diff", report, report, "--top", "2"}, "zor-comparison")["rows"].size(), 11U);
}

// 64 tiles of six operations; in the new run tile 17's kernel "big" takes
// 60 % longer (the run 37.5 %), and tile 3's op1 one cycle more.
std::pair<zor::ProfileReport, zor::ProfileReport> one_slow_tile() {
  // Builds one run. The two arguments set tile 17's "big" step and tile 3's op1 step. Every other
  // step keeps its base cost: 625 for op0 and 75 for op1 to op5.
  const auto run = [](std::uint32_t big_on_17, std::uint32_t op1_on_3) {
    zor::ProfileReport report{.clock_hz = 1'000'000, .tiles = {}};
    // Each tile has six steps taking 625 + 5 × 75 = 1,000 cycles, so the 64 tiles sum to 64,000
    // cycles in 384 steps.
    for (std::uint32_t tile = 0; tile < 64; ++tile) {
      std::vector<zor::test_support::TwoRunStep> steps{
          {"op0", "big", zor::ProfileStepKind::Compute, tile == 17 ? big_on_17 : 625}};
      for (std::uint32_t op = 1; op <= 5; ++op) {
        steps.push_back({"op" + std::to_string(op), "k" + std::to_string(op), zor::ProfileStepKind::Compute,
                         op == 1 && tile == 3 ? op1_on_3 : 75});
      }
      report.tiles.push_back(zor::test_support::tile_of_steps(tile, 1000, steps));
    }
    return report;
  };
  // In the new run, tile 17 grows from 1,000 to 1,375 cycles (+37.5 %), and tile 3 grows by one
  // cycle.
  return {run(625, 75), run(1000, 76)};
}

// What changed most opens the comparison, whatever its group; a change of a
// cycle is noise, and the regressions rank by size.
TEST_F(ProfileTest, ProfileDiffOpensWithTheLargestChanges) {
  const auto [base, next] = one_slow_tile();
  const auto base_path = save_report("base.rep", base);
  const auto new_path = save_report("new.rep", next);
  // With no options at all, the diff exits 0 because no threshold is given.
  const auto shown = run({"profile-diff", base_path, new_path});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // Tile 17 and phase 0 both change by +375 = +37.5 %. The same +375 is only +0.9 % of op0's 64 ×
  // 625 = 40,000 cycles. Compute gains 375 + 1 = 376 on 64,000 cycles. The table is ranked by
  // significance, not by raw delta.
  EXPECT_THAT(shown.out, testing::StartsWith("Base: " + base_path + "\nNew:  " + new_path + "\n"
                                             "Largest changes (by significance)\n"
                                             "                 base     new  delta  delta %  steps\n"
                                             "tile 17         1,000   1,375   +375  +37.5 %      6\n"
                                             "phase 0         1,000   1,375   +375  +37.5 %    384\n"
                                             "operation op0  40,000  40,375   +375   +0.9 %     64\n"
                                             "kernel big     40,000  40,375   +375   +0.9 %     64\n"
                                             "kind Compute   64,000  64,376   +376   +0.6 %    384\n"
                                             "\n"
                                             "run        base     new  delta  delta %  steps\n"));
  // Each phase names its slowest tile in both runs, as the page does.
  EXPECT_THAT(run({"profile-diff", base_path, new_path, "--by", "phase"}).out,
              HasSubstr("phase     base    new  delta  delta %  steps  slowest tile\n"
                        "phase 0  1,000  1,375   +375  +37.5 %    384       0 -> 17\n"));

  // Maps "group name" to the status of each JSON row, so single rows such as "tile 3" can be
  // checked.
  const auto statuses = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"profile-diff", base_path, new_path, "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto json = run(arguments);
    EXPECT_EQ(json.status, 0) << json.err;
    std::map<std::string, std::string> found;
    const auto comparison = nlohmann::json::parse(json.out);
    for (const auto& row : comparison["rows"]) {
      found[row["group"].get<std::string>() + " " + row["name"].get<std::string>()] = row["status"];
    }
    return found;
  };
  // With the default --min-cycles, tile 3's one extra cycle counts as "same". With --min-cycles 0
  // the same change counts as "slower".
  EXPECT_EQ(statuses({})["tile 3"], "same");
  EXPECT_EQ(statuses({})["tile 17"], "slower");
  EXPECT_EQ(statuses({"--min-cycles", "0"})["tile 3"], "slower");

  // Three rows pass 5 %: run elapsed, tile 17 and phase 0, all at +37.5 %. --top 2 shows two and
  // counts "2 of 3" in the heading.
  const auto regressed = run({"profile-diff", base_path, new_path, "--threshold", "5", "--top", "2"});
  EXPECT_EQ(regressed.status, 1);
  EXPECT_THAT(regressed.out, HasSubstr("Regressions above 5 % (2 of 3)\n"
                                       "              base    new  delta  delta %  steps\n"
                                       "run elapsed  1,000  1,375   +375  +37.5 %    384\n"
                                       "tile 17      1,000  1,375   +375  +37.5 %      6\n\n"));
}

TEST_F(ProfileTest, ProfileDiffWritesAPageBesideItsTextOrAlone) {
  const auto [base_path, new_path] = write_two_runs();

  // The page comes beside the text, and the threshold still decides the
  // exit status.
  const auto text = run({"profile-diff", base_path, new_path, "--threshold", "35", "--min-cycles", "0"});
  // Adding --html must not change the text on standard output, and the threshold still sets status
  // 1.
  const auto both = run({"profile-diff", base_path, new_path, "--threshold", "35", "--min-cycles", "0", "--html",
                         path("diff.html")});
  EXPECT_EQ(both.status, 1) << both.err;
  EXPECT_EQ(both.out, text.out);
  const auto page = read_file(path("diff.html"));
  EXPECT_THAT(page, testing::StartsWith("<!DOCTYPE html>"));
  EXPECT_THAT(page, HasSubstr("\"runs\":[\"" + base_path + "\",\"" + new_path + "\"]"));
  EXPECT_THAT(page, HasSubstr("\"regressed\":true"));

  // On standard output the page is all there is.
  const auto alone = run({"profile-diff", base_path, new_path, "--html", "-"});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_THAT(alone.out, testing::StartsWith("<!DOCTYPE html>"));
  EXPECT_THAT(alone.out, testing::EndsWith("</html>\n"));
  EXPECT_THAT(alone.out, Not(HasSubstr("\"regressed\"")));

  // --by keeps the page to the run's rows and that group's, as in the text.
  const auto kernels = run({"profile-diff", base_path, new_path, "--by", "kernel", "--html", "-"});
  EXPECT_THAT(kernels.out, HasSubstr("\"group\":\"kernel\""));
  EXPECT_THAT(kernels.out, Not(HasSubstr("\"group\":\"tile\"")));

  // --json and an HTML page on standard output both want standard output, so this is a usage error
  // with status 2. An unwritable page path also gives status 2 and names that path.
  EXPECT_EQ(run({"profile-diff", base_path, new_path, "--json", "--html", "-"}).status, 2);
  const auto unwritable = run({"profile-diff", base_path, new_path, "--html", path("missing/diff.html")});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_THAT(unwritable.err, HasSubstr("missing/diff.html"));
}

TEST_F(ProfileTest, ClockRatesTakeExponentsAndUnits) {
  struct Case {
    std::string written;
    std::uint64_t hertz;
  };
  // The rate may be written as a plain integer, with an exponent, or with a unit in any letter
  // case. 0.000000001e9 must come out as exactly 1 Hz, and 18446744073709551615 is the largest
  // unsigned 64-bit value.
  for (const auto& [written, hertz] : std::vector<Case>{{"1330000000", 1'330'000'000},
                                                        {"1.33e9", 1'330'000'000},
                                                        {"1330MHz", 1'330'000'000},
                                                        {"1.33GHz", 1'330'000'000},
                                                        {"1.33ghz", 1'330'000'000},
                                                        {"250kHz", 250'000},
                                                        {"7Hz", 7},
                                                        {"0.000000001e9", 1},
                                                        {"18446744073709551615", 18'446'744'073'709'551'615U}}) {
    const auto profiled = run({"profile", package_, "--runtime-output", run_output_, "--clock-hz", written, "-o", "-"});
    ASSERT_EQ(profiled.status, 0) << written << ": " << profiled.err;
    // The report is read back from the bytes on standard output, so the stored clock_hz is checked
    // directly.
    const auto report =
        zor::ProfileReport::read({reinterpret_cast<const std::uint8_t*>(profiled.out.data()), profiled.out.size()});
    ASSERT_TRUE(report) << written;
    EXPECT_EQ(report->clock_hz, hertz) << written;
  }

  struct Refusal {
    std::string written;
    std::string complaint;
  };
  // Spaces before a unit, signs, bare units and a dangling exponent are not numbers. Zero and
  // values above 2^64 - 1 are out of range. Fractions of a hertz, even tiny ones, are refused.
  // Every refusal has status 2 and leaves no report file.
  for (const auto& [written, complaint] :
       std::vector<Refusal>{{"fast", "fast is not a number"},
                            {"1.33 GHz", "1.33 GHz is not a number"},
                            {"-5", "-5 is not a number"},
                            {"1e", "1e is not a number"},
                            {"GHz", "GHz is not a number"},
                            {"0", "0 is not a frequency from 1 to 18446744073709551615 Hz"},
                            {"0GHz", "0GHz is not a frequency from 1 to"},
                            {"18446744073709551616", "18446744073709551616 is not a frequency from 1 to"},
                            {"1e20", "1e20 is not a frequency from 1 to"},
                            {"1e99999999999999999999", "1e99999999999999999999 is not a frequency from 1 to"},
                            {"1.5", "1.5 is not a whole number of hertz"},
                            {"1e-99999999999999999999", "1e-99999999999999999999 is not a whole number of hertz"}}) {
    const auto refused =
        run({"profile", package_, "--runtime-output", run_output_, "--clock-hz", written, "-o", path("r.bin")});
    EXPECT_EQ(refused.status, 2) << written;
    EXPECT_THAT(refused.err, HasSubstr("--clock-hz: " + complaint)) << written;
    EXPECT_FALSE(exists("r.bin"));
  }
}

TEST_F(ProfileTest, ProfileReadsTheRunOutputFromStandardInput) {
  const auto output = profiled_run_output();
  // The run output comes from standard input and the report goes to standard output. Deriving from
  // the file afterwards must give the same bytes.
  const auto profiled = run({"profile", package_, "--runtime-output", "-", "--clock-hz", "1000000", "-o", "-"},
                            std::string(output.begin(), output.end()));
  ASSERT_EQ(profiled.status, 0) << profiled.err;
  EXPECT_EQ(profiled.out, read_file(derive_report()));
}

TEST_F(ProfileTest, RejectedRunsLeaveNoReport) {
  const auto output = profiled_run_output();
  // One byte short leaves 27 bytes, but tile 0's counters need bytes 16..28. The report is refused
  // with status 1, and -q keeps warnings out of standard error.
  const auto short_run = write_file("short.bin", std::string(output.begin(), output.end() - 1));
  const auto rejected = run({"profile", "-q", package_, "--runtime-output", short_run, "--clock-hz", "1000000", "-o",
                             path("report.bin")});
  EXPECT_EQ(rejected.status, 1);
  EXPECT_EQ(rejected.err,
            "zorpkg: error: profile binding exceeds runtime output\n"
            "  at /outputs/1/slices/0: the counters of tile 0 lie at bytes 16..28 (binding base 16 + file_offset 0), "
            "the output buffer holds 27 bytes\n");

  const auto unprofiled = write_package("sample.pkg", exchange_application());
  // A package without an output binding named "profile.cycles" cannot be profiled, whatever run
  // output is supplied.
  const auto no_binding = run({"profile", "-q", unprofiled, "--runtime-output", run_output_, "--clock-hz", "1000000",
                               "-o", path("report.bin")});
  EXPECT_EQ(no_binding.status, 1);
  EXPECT_EQ(no_binding.err,
            "zorpkg: error: application has no cycle profile binding\n"
            "  at /outputs: no output binding is named \"profile.cycles\"\n");
  EXPECT_FALSE(exists("report.bin"));

  const auto garbage = write_file("garbage.bin", "not a report");
  // A file that is not a report makes profile-show exit with status 1 and the same message the
  // package readers use.
  const auto not_a_report = run({"profile-show", garbage});
  EXPECT_EQ(not_a_report.status, 1);
  EXPECT_THAT(not_a_report.err,
              testing::StartsWith("zorpkg: error: " + garbage + ": not a package, report or JSON text: "));
}

}  // namespace
}  // namespace zorpkg::cli_test

// zorpkg end to end: what it does with unusual destinations and inputs,
// signals, a full standard output and too little memory.
#include "checks.hpp"
#include "cli_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The process environment, passed on unchanged to the child started with posix_spawn below.
extern char** environ;

namespace zorpkg::cli_test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

// The exit status of a shell command line, -1 when a signal ended it.
int shell(const std::string& command) {
  // std::system runs the line through the shell, so redirections and ulimit in the command apply
  // only to the child.
  const int status = std::system(command.c_str());
  // A run ended by a signal gives -1, never 1, so a test that expects 1 tells a reported error
  // apart from a crash.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A JSON application whose package is about `tiles` x 624 KiB.
std::string large_application_json(int tiles) {
  std::string json = R"({"tiles": [)";
  // Each tile's data string is 1,277,952 characters, twice the 638,976-byte memory_size, which
  // matches the 624 KiB a tile adds to the package; 48 tiles make about 61 MB of JSON.
  const std::string data(2 * 0x9c000, 'a');
  for (int tile = 0; tile < tiles; ++tile) {
    // A comma goes before every tile but the first, so the array stays valid JSON for any count,
    // including zero.
    json += tile == 0 ? "" : ",";
    json += R"({"physical_tile": )" + std::to_string(tile) +
            R"(, "segments": [{"address": 311296, "memory_size": 638976, "data": ")" + data + R"("}]})";
  }
  return json + "]}";
}

TEST_F(ZorpkgTest, DevicesAndLinksAreWrittenThroughNotReplaced) {
  // One tile with a single empty 4-byte segment at 0x4c000 (311296) is enough for pack to succeed.
  const auto json = write_file("sample.json", R"({"tiles": [{"segments": [{"address": 311296, "memory_size": 4}]}]})");
  fs::create_directory(path("real"));
  // The link dangles at first: real/target.pkg does not exist yet, and the target is resolved from
  // the link's folder.
  fs::create_symlink("real/target.pkg", path("link.pkg"));

  // Packing to /dev/null must succeed, and the device must still be a character device afterwards,
  // so the output is written into the existing node rather than replacing it with a new file.
  EXPECT_EQ(run({"pack", json, "-o", "/dev/null"}).status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // /dev/full fails every write with ENOSPC; that failure must give exit status 1 and this exact
  // error text.
  const auto full = run({"pack", "-q", json, "-o", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "zorpkg: error: /dev/full: i/o: No space left on device\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  // Writing through the link must create its target and leave link.pkg a symlink.
  EXPECT_EQ(run({"pack", json, "-o", path("link.pkg")}).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("link.pkg")));
  // The package must be readable at the link's target, so the data went through the link.
  EXPECT_EQ(run({"info", path("real/target.pkg")}).status, 0);
  // Only these names remain at the top of the folder, so no temporary file is left beside the
  // link.
  EXPECT_EQ(files(), (std::vector<std::string>{"link.pkg", "real", "sample.json"}));
}

TEST_F(ZorpkgTest, EndlessAndSizelessInputsAreReadNoFurtherThanNeeded) {
  const auto package = write_package("profiled.pkg", profiled_application());
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  const std::vector<Case> cases{
      // Eight zero bytes frame an empty message.
      {{"info", "/dev/zero"}, 1, "zorpkg: error: /dev/zero: damaged package: its message cannot be decoded\n"},
      {{"pack", "/dev/zero", "-o", path("zero.pkg")}, 1,
       "zorpkg: error: /dev/zero: not a package, report or JSON text: "},
      // Text declares far more than the limit, and ends long before it.
      {{"info", "/proc/version"}, 1, "zorpkg: error: /proc/version: not a package, report or JSON text: "},
      {{"--max-input", "1K", "pack", "-", "-o", path("x.pkg")}, 1, "zorpkg: error: <stdin>: i/o: input larger than"},
      // The run's outputs need 28 bytes, all zero: no step took a cycle.
      {{"profile", package, "--runtime-output", "/dev/zero", "--clock-hz", "1", "-o", path("r.bin")}, 0, ""},
      {{"--max-input", "-1", "info", package}, 2, "zorpkg: error: --max-input: -1 is not a size"},
      {{"--max-input", "16E", "info", package}, 2, "zorpkg: error: --max-input: 16E is not a size"},
  };
  for (const auto& test : cases) {
    // Every case gets 2000 spaces on standard input; only the case that reads "-" uses them, and
    // 2000 bytes exceed its 1K (1024) limit.
    const auto outcome = run(test.arguments, std::string(2000, ' '));
    // The arguments and the error text are printed with a failure so the failing case can be
    // found.
    EXPECT_EQ(outcome.status, test.status) << testing::PrintToString(test.arguments) << outcome.err;
    EXPECT_THAT(outcome.err, StartsWith(test.error)) << testing::PrintToString(test.arguments);
  }
  // Failed packs leave no zero.pkg or x.pkg behind; the successful profile run leaves r.bin.
  EXPECT_EQ(files(), (std::vector<std::string>{"profiled.pkg", "r.bin"}));
}

// --max-input holds for every input, however it is read, and says by how
// much it was exceeded; nothing is cut to fit.
TEST_F(ZorpkgTest, TheInputLimitRefusesEveryLargerInputWithItsSize) {
  // Its outputs take 4,124 bytes of a run's output buffer.
  auto application = profiled_application();
  // 1028 four-byte elements need 4112 bytes, and the slice is resized to match so the binding
  // stays consistent.
  application.outputs[0].shape = {1028};
  application.outputs[0].slices[0].size = 4112;
  const auto package_bytes = bytes_of(application);
  const auto package = write_file("profiled.pkg", package_bytes);
  // The JSON form comes from dump, so the pack cases read exactly what dump writes for this
  // package.
  const auto json = write_file("profiled.json", run({"dump", package}).out);
  // Sized exactly to the run's outputs, so it is accepted at a 4124 limit and refused at 1024.
  const std::string run_output(4124, '\0');
  const auto run_file = write_file("run.bin", run_output);
  const std::string too_large = ": i/o: input larger than the size limit\n";
  // Files report their full size; standard input can only report that the limit was passed,
  // because reading stops there.
  const auto sized = [](std::size_t size, const std::string& limit) {
    return "  " + std::to_string(size) + " bytes, more than the limit of " + limit + " bytes\n";
  };
  const auto unsized = [](const std::string& limit) { return "  more than the limit of " + limit + " bytes\n"; };
  // One byte below the package size, so the package exceeds the limit by exactly one byte.
  const auto small = std::to_string(package_bytes.size() - 1);
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    std::string error;
  };
  const std::vector<Case> cases{
      {{"--max-input", small, "info", package}, "", package + too_large + sized(package_bytes.size(), small)},
      {{"--max-input", small, "dump", package}, "", package + too_large + sized(package_bytes.size(), small)},
      {{"--max-input", small, "info", "-"},
       package_bytes,
       "<stdin>: i/o: message declared larger than the size limit\n" + unsized(small)},
      {{"--max-input", "1K", "pack", json, "-o", path("out.pkg")},
       "",
       json + too_large + sized(read_file(json).size(), "1024")},
      {{"--max-input", "1K", "pack", "-", "-o", path("out.pkg")},
       read_file(json),
       "<stdin>" + too_large + unsized("1024")},
      {{"--max-input", "1K", "extract", package, "scores", "--runtime-output", run_file, "-o", path("out.bin")},
       "",
       run_file + too_large + sized(run_output.size(), "1024")},
      {{"--max-input", "1K", "profile", "-q", package, "--runtime-output", run_file, "--clock-hz", "1", "-o",
        path("out.bin")},
       "",
       run_file + too_large + sized(run_output.size(), "1024")},
      {{"--max-input", "1K", "profile", "-q", package, "--runtime-output", "-", "--clock-hz", "1", "-o",
        path("out.bin")},
       run_output,
       "<stdin>" + too_large + unsized("1024")},
  };
  for (const auto& test : cases) {
    const auto outcome = run(test.arguments, test.input);
    EXPECT_EQ(outcome.status, 1) << testing::PrintToString(test.arguments);
    EXPECT_EQ(outcome.err, "zorpkg: error: " + test.error) << testing::PrintToString(test.arguments);
  }
  const auto validated = run({"--max-input", small, "validate", package});
  EXPECT_EQ(validated.status, 1);
  EXPECT_EQ(validated.out, package + ": error" + too_large + sized(package_bytes.size(), small));
  // None of the refused commands created out.pkg or out.bin.
  EXPECT_EQ(files(), (std::vector<std::string>{"profiled.json", "profiled.pkg", "run.bin"}));

  // At the limit, every input is taken whole.
  const auto exact = std::to_string(package_bytes.size());
  // A limit equal to the input's size accepts the input, whether it is a file or standard input.
  EXPECT_EQ(run({"--max-input", exact, "validate", package}).status, 0);
  EXPECT_EQ(run({"--max-input", exact, "info", "-"}, package_bytes).status, 0);
  // 4124 is exactly the size of run_output.
  const auto profiled = run({"--max-input", "4124", "profile", package, "--runtime-output", "-", "--clock-hz", "1",
                             "-o", path("report.bin")},
                            run_output);
  EXPECT_EQ(profiled.status, 0) << profiled.err;
}

TEST_F(ZorpkgTest, AFullStandardOutputFails) {
  // Standard error goes to /dev/null, so the exit status alone must show the failed write to
  // standard output.
  EXPECT_EQ(shell(std::string(ZORPKG_BINARY) + " --help > /dev/full 2> /dev/null"), 1);
  const auto package = write_package("sample.pkg", zor::tests::sample());
  EXPECT_EQ(shell(std::string(ZORPKG_BINARY) + " dump " + package + " > /dev/full 2> /dev/null"), 1);
  // The same command exits 0 when its output can be written, so the 1 above comes from the full
  // device.
  EXPECT_EQ(shell(std::string(ZORPKG_BINARY) + " --help > /dev/null"), 0);
}

TEST_F(ZorpkgTest, TerminatedWhileWritingLeavesNoTemporaryFile) {
  // About 61 MB of JSON makes writing the package slow enough for a signal to land in the middle.
  const auto json = write_file("large.json", large_application_json(48));
  // Watch the folder so that the signal comes while the temporary file is
  // being written; should the write win the race, try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A fresh watch for each attempt; IN_CLOEXEC keeps its descriptor out of the spawned child.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // path("") is the test folder; IN_CREATE fires on the first new entry in it, which is the file
    // the child begins to write.
    ASSERT_GE(::inotify_add_watch(watch, path("").c_str(), IN_CREATE), 0);
    std::vector<std::string> argv_storage{ZORPKG_BINARY, "pack", json, "-o", path("out.pkg")};
    std::vector<char*> argv;
    for (auto& argument : argv_storage) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, ZORPKG_BINARY, nullptr, nullptr, argv.data(), environ), 0);
    std::array<char, 4096> events{};
    // This read blocks until that creation event arrives, so the signal follows the creation.
    const bool created = ::read(watch, events.data(), events.size()) > 0;
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(watch);
    ASSERT_TRUE(created);
    // If out.pkg exists, the write finished before the signal arrived; remove it and try again.
    if (exists("out.pkg")) {
      fs::remove(path("out.pkg"));
      continue;
    }
    // The child must be ended by SIGTERM itself, not exit with some status of its own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Only the input remains: no temporary file and no out.pkg.
    EXPECT_EQ(files(), std::vector<std::string>{"large.json"});
    return;
  }
  // Reached only after five attempts in which every write finished first.
  GTEST_SKIP() << "every write finished before the signal arrived";
}

TEST_F(ZorpkgTest, RunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  // The input is 12 MB; the tiles it lists take more than 256 MB.
  std::string json = R"({"tiles": [{})";
  // "{}" plus 3,999,999 copies of ",{}" make the 12 MB input from 4,000,000 empty tiles.
  for (int tile = 1; tile < 4'000'000; ++tile) {
    json += ",{}";
  }
  const auto file = write_file("many.json", json + "]}");
  // ulimit -v takes KiB, so 262144 caps the address space at 256 MiB; exec makes the shell's exit
  // status zorpkg's own.
  const auto status = shell("ulimit -v 262144; exec " + std::string(ZORPKG_BINARY) + " pack " + file + " -o " +
                            path("out.pkg") + " 2> " + path("err.txt"));
  EXPECT_EQ(status, 1);
  EXPECT_THAT(read_file(path("err.txt")), StartsWith("zorpkg: error: "));
  // An allocation failure must still end in a reported error, with no partial output file.
  EXPECT_FALSE(exists("out.pkg"));
#endif
}

}  // namespace
}  // namespace zorpkg::cli_test

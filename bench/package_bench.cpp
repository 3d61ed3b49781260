// Speed and memory of the library's operations on large packages, each as a
// ratio to a floor measured in the same run: a copy of the same bytes into
// fresh pages or into pages already touched, or a plain walk of the same
// message. Times are the best of several runs; peak memory is the growth of
// the process's peak resident set during one run of the operation, beyond
// what was resident before it.
//
//   zor_package_bench [--quick] [--zorpkg PATH]
//
// --quick uses a tenth of the sizes; with --zorpkg, the peak resident memory
// of that zorpkg's info and validate on the data-heavy package is measured
// too, with the package mapped at a 2 MiB-aligned address and at one a page
// past it.
#include <zor/package/package.hpp>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <fmt/core.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application.capnp.h"
#include "bench_support.hpp"

namespace {

using zor_bench::best_seconds;
using zor_bench::data_heavy;
using zor_bench::keep;
using zor_bench::record_heavy;
using zor_bench::RUNS;
using zor_bench::written;

std::uint64_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) {
      return std::strtoull(line.c_str() + field.size(), nullptr, 10);
    }
  }
  return 0;
}

// Bytes by which one call of `operation` raised the resident set above what
// was resident before it.
std::uint64_t peak_growth(const std::function<void()>& operation) {
  malloc_trim(0);  // memory freed by earlier runs would hide this one's
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  const std::uint64_t before = status_kib("VmRSS:");
  operation();
  return (status_kib("VmHWM:") - before) * 1024;
}

// A copy of `bytes` into pages never touched before.
void copy_to_fresh_pages(std::span<const std::uint8_t> bytes) {
  auto* target = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(target, bytes.data(), bytes.size());
  keep(target);
  std::free(target);
}

struct Row {
  std::string operation;
  double seconds;
  double floor_seconds;
  std::string floor;
  std::string target;
  std::uint64_t peak = 0;
  std::uint64_t package = 0;
};

// Three significant digits at least, so that the tiny figures of the view
// and of one tile image do not print as zero.
std::string figure(double value) { return value >= 0.1 ? fmt::format("{:.3f}", value) : fmt::format("{:.3g}", value); }

void print(const std::vector<Row>& rows) {
  fmt::print("| operation | time | floor | time / floor | target | peak memory beyond input or model |\n");
  fmt::print("|---|---|---|---|---|---|\n");
  for (const auto& row : rows) {
    const std::string peak =
        row.package == 0 ? "" : fmt::format("{:.2f}x the package ({:.0f} MiB)", double(row.peak) / double(row.package),
                                            double(row.peak) / (1 << 20));
    fmt::print("| {} | {} s | {} s {} | {} | {} | {} |\n", row.operation, figure(row.seconds), figure(row.floor_seconds),
               row.floor, figure(row.seconds / row.floor_seconds), row.target, peak);
  }
}

// Writes `application` into a new vector, which is dropped afterwards.
void write_into_empty_vector(const zor::Application& application) {
  std::vector<std::uint8_t> output;
  keep(application.write(output));
  keep(output);
}

zor::Application read_back(std::span<const std::uint8_t> bytes) {
  auto read = zor::Application::read(bytes);
  if (!read) {
    fmt::print(stderr, "read failed: {}\n", read.error().description());
    std::exit(1);
  }
  return std::move(*read);
}

// The least a reader of a record-heavy package has to do: walk the message
// through the message layer and copy every text out, each once.
void copy_texts_out(std::span<const std::uint8_t> bytes) {
  capnp::ReaderOptions options;
  options.traversalLimitInWords = ~std::uint64_t{0};
  const kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word*>(bytes.data()),
                                              bytes.size() / sizeof(capnp::word));
  capnp::FlatArrayMessageReader message(words, options);
  const auto root = message.getRoot<zor::schema::Application>();
  std::vector<std::string> texts;
  const auto copy = [&](capnp::Text::Reader text) { texts.emplace_back(text.begin(), text.size()); };
  for (const auto binding : root.getInputs()) {
    copy(binding.getName());
    copy(binding.getDtype());
  }
  for (const auto plan : root.getProfileTiles()) {
    for (const auto step : plan.getSteps()) {
      copy(step.getOperation());
      copy(step.getKernel());
      for (const auto entry : step.getMetadata()) {
        copy(entry.getName());
        copy(entry.getValue());
      }
    }
  }
  keep(texts);
}

// Reading and looking at a record-heavy package, each against the plain
// walk of the same bytes, each the best of `runs`: a package of a few MiB
// reads in milliseconds, where a few runs leave the figures to the noise of
// a shared machine.
void record_heavy_rows(std::vector<Row>& rows, const std::string& name, const zor::Application& application,
                       int runs) {
  const auto package = written(application);
  const std::span<const std::uint8_t> bytes(package);
  fmt::print("{}: {:.1f} MiB\n", name, double(package.size()) / (1 << 20));
  const double traversal = best_seconds([&] { copy_texts_out(bytes); }, runs);
  const auto read = [&] { keep(read_back(bytes)); };
  rows.push_back({name + ": read", best_seconds(read, runs), traversal, "walk copying every text out", "<= 1.2",
                  peak_growth(read), package.size()});
  const auto view_open = [&] {
    auto view = zor::PackageView::open(bytes);
    keep(view);
    keep(view->validate());
  };
  rows.push_back({name + ": view open + validate", best_seconds(view_open, runs), traversal,
                  "walk copying every text out", "<= 0.3", peak_growth(view_open), package.size()});
}

// The peak resident memory of `zorpkg COMMAND FILE`, its output discarded,
// with its large mappings placed `offset` bytes past a 2 MiB boundary. The
// figure comes from /usr/bin/time, whose child starts small: a process forked
// from this one would count this process's resident memory as its own peak.
std::uint64_t zorpkg_peak(const char* zorpkg, const char* command, const std::string& file, std::uint64_t offset) {
  const std::string figure = "/tmp/zor_package_bench.peak";
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::setenv("LD_PRELOAD", ZOR_BENCH_PLACE_MAPPINGS, 1);
    ::setenv("ZOR_BENCH_MAPPING_OFFSET", std::to_string(offset).c_str(), 1);
    ::execl("/usr/bin/time", "time", "-f", "%M", "-o", figure.c_str(), zorpkg, command, file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::uint64_t kibibytes = 0;
  std::ifstream(figure) >> kibibytes;
  std::remove(figure.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || kibibytes == 0) {
    fmt::print(stderr, "zorpkg {} failed, or /usr/bin/time gave no figure\n", command);
    std::exit(1);
  }
  return kibibytes * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  // A fixed threshold: every large block comes straight from the system and
  // goes back to it when freed, so that "fresh pages" are fresh in each run.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  bool quick = false;
  const char* zorpkg = nullptr;
  for (int argument = 1; argument < argc; ++argument) {
    if (std::string_view(argv[argument]) == "--quick") {
      quick = true;
    } else if (std::string_view(argv[argument]) == "--zorpkg" && argument + 1 < argc) {
      zorpkg = argv[++argument];
    }
  }
  const std::uint32_t scale = quick ? 10 : 1;
  std::vector<Row> rows;
  // The peak resident memory of zorpkg, the most over its runs.
  std::vector<std::string> peaks;

  {
    const auto application = data_heavy(400 / scale, 600 * 1024);
    const auto package = written(application);
    const std::span<const std::uint8_t> bytes(package);
    fmt::print("data-heavy package: {} tiles, {:.1f} MiB\n", application.tiles.size(),
               double(package.size()) / (1 << 20));

    const double fresh = best_seconds([&] { copy_to_fresh_pages(bytes); });
    std::vector<std::uint8_t> touched(package.size(), 1);
    // Short operations get more runs: they suffer most from a busy machine.
    const double into_touched =
        best_seconds([&] { std::memcpy(touched.data(), bytes.data(), bytes.size()); }, 4 * RUNS);

    const auto write_fresh = [&] { write_into_empty_vector(application); };
    rows.push_back({"write into an empty vector", best_seconds(write_fresh), fresh, "memcpy into fresh pages",
                    "<= 1.3", peak_growth(write_fresh), package.size()});

    std::vector<std::uint8_t> reserved;
    reserved.reserve(package.size());
    const auto write_reserved = [&] {
      reserved.clear();
      keep(application.write(reserved));
    };
    write_reserved();  // touches the capacity
    rows.push_back({"write into a vector with enough capacity", best_seconds(write_reserved, 4 * RUNS), into_touched,
                    "memcpy into touched pages", "<= 1.5", peak_growth(write_reserved), package.size()});
    // The least a writer of this model can do: copy each tile's data from
    // where the model keeps it. The floor above is one copy from one block,
    // which the C library makes with non-temporal stores above a size that
    // depends on the machine's caches.
    const double tiles_into_touched = best_seconds(
        [&] {
          std::uint8_t* out = touched.data();
          for (const auto& tile : application.tiles) {
            const auto& data = tile.segments.front().data;
            std::memcpy(out, data.data(), data.size());
            out += data.size();
          }
        },
        4 * RUNS);
    rows.push_back({"memcpy of each tile's data into touched pages", tiles_into_touched, into_touched,
                    "memcpy into touched pages", ""});

    const auto read = [&] { keep(read_back(bytes)); };
    rows.push_back({"read (materialise + validate)", best_seconds(read), fresh, "memcpy into fresh pages",
                    "<= 1.3; peak <= 1.1x", peak_growth(read), package.size()});

    // Opening and validating a view touches records only, never tile data.
    const auto view_open = [&] {
      auto view = zor::PackageView::open(bytes);
      keep(view);
      keep(view->validate());
    };
    rows.push_back({"view open + validate", best_seconds(view_open, 4 * RUNS), fresh, "memcpy into fresh pages",
                    "<= 0.01, no allocation in proportion to tile data", peak_growth(view_open), package.size()});

    if (zorpkg != nullptr) {
      const std::string file = "/tmp/zor_package_bench.zorpkg";
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(package.data()),
                                                  static_cast<std::streamsize>(package.size()));
      for (const char* command : {"info", "validate"}) {
        for (const auto& [offset, where] : {std::pair{std::uint64_t{0}, "2 MiB-aligned"}, std::pair{std::uint64_t{4096}, "unaligned"}}) {
          std::uint64_t most = 0;
          for (int run = 0; run < RUNS; ++run) {
            most = std::max(most, zorpkg_peak(zorpkg, command, file, offset));
          }
          peaks.push_back(fmt::format("| zorpkg {} | {} | {:.1f} MiB | <= 16 MiB |", command, where,
                                      double(most) / (1 << 20)));
        }
      }
      std::remove(file.c_str());
    }

    const auto image_bytes = application.tiles.front().segments.front().data;
    const double image_fresh = best_seconds([&] { copy_to_fresh_pages(image_bytes); }, 50);
    rows.push_back({"tile image of one tile", best_seconds([&] { keep(application.tile_image(0)); }, 50),
                    image_fresh, "memcpy of the image into fresh pages", "<= 1.2"});
  }

  {
    const auto application = record_heavy(200, 1000, 200'000 / scale);
    const auto package = written(application);
    const std::span<const std::uint8_t> bytes(package);
    fmt::print("record-heavy package: {} bindings, {} profile steps, {:.1f} MiB\n", application.inputs.size(),
               200 * 1000, double(package.size()) / (1 << 20));
    const double traversal = best_seconds([&] { copy_texts_out(bytes); });
    const auto read = [&] { keep(read_back(bytes)); };
    rows.push_back({"record-heavy read", best_seconds(read), traversal, "walk copying every text out", "<= 1.2",
                    peak_growth(read), package.size()});
    const double fresh = best_seconds([&] { copy_to_fresh_pages(bytes); });
    const auto write = [&] { write_into_empty_vector(application); };
    rows.push_back({"record-heavy write into an empty vector", best_seconds(write), fresh, "memcpy into fresh pages",
                    "", peak_growth(write), package.size()});
  }

  record_heavy_rows(rows, fmt::format("{} bindings + {} profile steps", 20'000 / scale, 20'000 / scale),
                    record_heavy(20 / scale, 1000, 20'000 / scale), 10 * RUNS);
  record_heavy_rows(rows, fmt::format("profile plans, {} tiles x 1000 steps", 1472 / scale),
                    record_heavy(1472 / scale, 1000, 0), RUNS);

  {
    const auto application = record_heavy(1472 / scale, 1000, 0);
    const std::vector<std::uint8_t> output(zor::binding_size(application.outputs.front()), 0x11);
    const double copy_plans = best_seconds([&] { keep(std::vector(application.profile_tiles)); }, 3);
    const auto derive = [&] { keep(application.profile_report(output, 1'500'000'000)); };
    rows.push_back({fmt::format("profile derivation, {} tiles x 1000 steps", application.tiles.size()),
                    best_seconds(derive, 3), copy_plans, "copy of the profile plans", ""});
  }

  {
    // The map of a device-sized package, opened as zorpkg map opens it: what
    // the map adds to the open is its share of the command.
    const auto package = written(record_heavy(1472 / scale, 1000, 0));
    const std::span<const std::uint8_t> bytes(package);
    const double open = best_seconds([&] { keep(zor::PackageView::open(bytes)); });
    const auto open_and_map = [&] {
      const auto view = zor::PackageView::open(bytes);
      keep(zor::memory_map(view->application()));
    };
    rows.push_back({fmt::format("view open + memory map, {} tiles x 1000 steps", 1472 / scale),
                    best_seconds(open_and_map), open, "view open", "<= 1.5"});
  }

  print(rows);
  if (!peaks.empty()) {
    fmt::print("\n| command on the data-heavy package | mapping | peak resident | target |\n|---|---|---|---|\n");
    for (const auto& peak : peaks) {
      fmt::print("{}\n", peak);
    }
  }
}

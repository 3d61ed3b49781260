// Writes the files of older and newer writers into a folder, for the tests
// that read them with other programs (zorpkg, Python):
//   GENERATION.pkg       the sample package as that generation wrote it
//   GENERATION-ours.pkg  what it holds, as our writer writes it
//   GENERATION.bin, GENERATION-ours.bin   the same for the sample report
//   run-output.bin       a run's output buffer for the sample package
// GENERATION is "older" or "newer".
#include "variant_writers.hpp"

#include <zor/package/model.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zor::test_support;

bool write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

template <class Record>
std::vector<std::uint8_t> ours(const Record& record) {
  std::vector<std::uint8_t> bytes;
  if (const auto written = record.write(bytes); !written) {
    std::fprintf(stderr, "write_variant_files: %s\n", written.error().message().c_str());
    std::exit(EXIT_FAILURE);
  }
  return bytes;
}

// The counters of the sample's two plans: 100, 250 and 400 for tile
// U32_MAX - 1, 7 for tile 0.
std::vector<std::uint8_t> run_output() {
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t counter : {100U, 250U, 400U, 7U}) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(counter >> shift));
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_variant_files FOLDER\n");
    return EXIT_FAILURE;
  }
  const fs::path folder = argv[1];
  const auto package = variant_sample_package();
  const auto report = variant_sample_report();
  bool written = write_file(folder / "run-output.bin", run_output());
  for (const auto generation : GENERATIONS) {
    const std::string name(generation_name(generation));
    written = written && write_file(folder / (name + ".pkg"), written_by(generation, package)) &&
              write_file(folder / (name + "-ours.pkg"), ours(as_read(generation, package))) &&
              write_file(folder / (name + ".bin"), written_by(generation, report)) &&
              write_file(folder / (name + "-ours.bin"), ours(as_read(generation, report)));
  }
  if (!written) {
    std::fprintf(stderr, "write_variant_files: cannot write into %s\n", folder.c_str());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

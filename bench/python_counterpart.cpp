// The C++ side of the Python module's benchmark (python_bench.py): writes the
// packages it measures into a folder, times the same work done directly
// with the library, and prints the times in seconds as one JSON object.
//
//   zor_python_counterpart FOLDER [--quick]     (--quick: a tenth of the sizes)
#include "bench_support.hpp"

#include <files.hpp>

#include <zor/package/package.hpp>

#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint64_t CLOCK_HZ = 1'500'000'000;

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  auto file = zor::OutputFile::open(path);
  if (!file || !file->write(bytes) || !file->commit()) {
    fmt::print(stderr, "cannot write {}\n", path.string());
    std::exit(1);
  }
}

// What zor_package.open(path).tile_image(0) does: map the file as zorpkg
// does, decode it in place and rebuild one tile's image.
void open_and_take_tile_image(const std::filesystem::path& path) {
  auto input = zorpkg::read_input(path.string(), zor::InputExtent::Message, zor::DEFAULT_MAX_INPUT_BYTES);
  auto application = zor::Application::decode(input->bytes());
  zor_bench::keep(application->tile_image(0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: zor_python_counterpart FOLDER [--quick]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const bool quick = argc > 2 && std::string_view(argv[2]) == "--quick";
  const std::uint32_t scale = quick ? 10 : 1;

  const auto data_path = folder / "data-heavy.pkg";
  write_file(data_path, zor_bench::written(zor_bench::data_heavy(400 / scale, 600 * 1024)));
  const double open_tile_image = zor_bench::best_seconds([&] { open_and_take_tile_image(data_path); });

  const auto profiled = zor_bench::record_heavy(1472 / scale, 1000, 0);
  const std::vector<std::uint8_t> run_output(zor::binding_size(profiled.outputs.front()), 0x11);
  write_file(folder / "profiled.pkg", zor_bench::written(profiled));
  write_file(folder / "run.bin", run_output);
  const double derive = zor_bench::best_seconds(
      [&] { zor_bench::keep(profiled.profile_report(run_output, CLOCK_HZ)); }, 3);

  fmt::print("{{\"open_tile_image\": {}, \"derive_profile\": {}, \"clock_hz\": {}}}\n", open_tile_image, derive,
             CLOCK_HZ);
}

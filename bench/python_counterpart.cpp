// The C++ side of the Python module's benchmark (python_bench.py): writes the
// packages it measures into a folder, times the same work done directly
// with the library, and prints the times in seconds as one JSON object.
//
//   zor_python_counterpart FOLDER [--quick]     (--quick: a tenth of the sizes)
#include "bench_support.hpp"

#include <zor/package/extract.hpp>
#include <zor/package/mapped_file.hpp>
#include <zor/package/package.hpp>

#include <fmt/core.h>

#include <malloc.h>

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

// What zor_package.open(path) does, mapping the file as zorpkg does and
// opening a view of it, followed by `use` of the view.
template <class Use>
void open_and(const std::filesystem::path& path, Use use) {
  auto file = zor::PackageFile::open(path);
  zor_bench::keep(use(file->view()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: zor_python_counterpart FOLDER [--quick]\n");
    return 2;
  }
  // As in python_bench.py: the same allocator settings on both sides, so
  // that every block of tile data comes fresh from the system in each run.
  mallopt(M_MMAP_THRESHOLD, 64 << 10);
  const std::filesystem::path folder = argv[1];
  const bool quick = argc > 2 && std::string_view(argv[2]) == "--quick";
  const std::uint32_t scale = quick ? 10 : 1;

  // The data-heavy package with tile 0's data as the weight "w".
  constexpr std::uint32_t TILE_BYTES = 600 * 1024;
  auto data_heavy = zor_bench::data_heavy(400 / scale, TILE_BYTES);
  data_heavy.weights.push_back(zor::Binding{
      .name = "w",
      .dtype = "f32",
      .shape = {TILE_BYTES / 4},
      .slices = {zor::RegionSlice{.tile = 0, .tile_address = zor::TILE_MEMORY_BASE, .file_offset = 0, .size = TILE_BYTES}}});
  const auto data_path = folder / "data-heavy.pkg";
  write_file(data_path, zor_bench::written(data_heavy));
  const double open_tile_image = zor_bench::best_seconds(
      [&] { open_and(data_path, [](const zor::PackageView& view) { return view.tile_image(0); }); }, 50);
  const double open_extract = zor_bench::best_seconds(
      [&] {
        open_and(data_path,
                 [](const zor::PackageView& view) { return zor::extract_binding(view.application(), "w"); });
      },
      50);

  const auto profiled = zor_bench::record_heavy(1472 / scale, 1000, 0);
  const std::vector<std::uint8_t> run_output(zor::binding_size(profiled.outputs.front()), 0x11);
  write_file(folder / "profiled.pkg", zor_bench::written(profiled));
  write_file(folder / "run.bin", run_output);
  const double derive = zor_bench::best_seconds(
      [&] { zor_bench::keep(profiled.profile_report(run_output, CLOCK_HZ)); }, 3);

  fmt::print("{{\"open_tile_image\": {}, \"open_extract\": {}, \"derive_profile\": {}, \"clock_hz\": {}}}\n",
             open_tile_image, open_extract, derive, CLOCK_HZ);
}

// Writes a package file, opens it as a mapped view and reads a tile's data
// from it; a file that is not there is refused with an error naming it.
#include <zor/package/mapped_file.hpp>
#include <zor/package/model.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

int fail(const std::string& what) {
  std::printf("consumer: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  const auto path = std::filesystem::temp_directory_path() / fmt::format("zor-consumer-{}.pkg", ::getpid());
  zor::Application application;
  application.tiles.push_back(zor::TileImage{
      .physical_tile = 7,
      .segments = {zor::Segment{.address = zor::TILE_MEMORY_BASE, .memory_size = 4, .data = {1, 2}}},
  });
  if (const auto written = application.write_file(path); !written) {
    return fail(fmt::format("write failed: {}", written.error()));
  }
  const auto package = zor::PackageFile::open(path);
  std::filesystem::remove(path);
  if (!package) {
    return fail(fmt::format("open failed: {}", package.error()));
  }
  const auto& tiles = package->application().tiles;
  if (tiles.size() != 1 || tiles[0].physical_tile != 7 || tiles[0].segments[0].data.size() != 2 ||
      tiles[0].segments[0].data[1] != 2) {
    return fail("the mapped package differs from the one written");
  }
  // Removing a mapped file's name changes nothing of what is mapped.
  if (const auto unchanged = package->check_unchanged(); !unchanged) {
    return fail(fmt::format("check_unchanged failed: {}", unchanged.error()));
  }

  const auto missing = zor::PackageFile::open(path);
  if (missing || missing.error().file() != path.string() ||
      fmt::format("{}", missing.error()) != path.string() + ": " + missing.error().description()) {
    return fail("a missing file was not refused with its name");
  }
  std::puts("consumer: ok");
  return 0;
}

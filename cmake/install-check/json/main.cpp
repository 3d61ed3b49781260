// Uses the JSON form the way an outside program would: writes a package,
// prints it as JSON through a sink of its own, reads the JSON back and
// compares, and reads a mistyped field name.
#include <zor/package/json.hpp>
#include <zor/package/package.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/string_sink.hpp>

#include <cstdio>
#include <string>

#include <fmt/core.h>

namespace {

int fail(const std::string& what) {
  std::printf("consumer: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  zor::Application application;
  application.tiles.push_back(zor::TileImage{
      .physical_tile = 0,
      .segments = {zor::Segment{.address = zor::TILE_MEMORY_BASE, .memory_size = 4, .data = {1, 2}}},
  });
  zor::StringSink package;
  if (const auto written = application.write(package); !written) {
    return fail(fmt::format("write failed: {}", written.error()));
  }
  const auto& bytes = package.text();
  const auto view = zor::PackageView::read({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!view) {
    return fail(fmt::format("read failed: {}", view.error()));
  }
  zor::StringSink json;
  if (const auto printed = zor::write_application_json(view->application(), json, zor::JsonNumbers::HexAddresses);
      !printed) {
    return fail(fmt::format("printing as JSON failed: {}", printed.error()));
  }
  if (json.text().find("\"address\": \"0x4c000\"") == std::string::npos) {
    return fail("the JSON has no hex address:\n" + json.text());
  }
  const auto back = zor::application_from_json(json.text());
  if (!back || *back != application) {
    return fail("the JSON read back differs");
  }
  const auto typo = zor::application_from_json(R"({"tiles": [{"segmnts": []}]})");
  const auto* message = typo ? nullptr : typo.error().invalid_message();
  if (message == nullptr || *message != "/tiles/0/segmnts: unknown field (did you mean \"segments\"?)") {
    return fail("the mistyped field was not named");
  }
  std::puts("consumer: ok");
  return 0;
}

// ProfileReport::write and ProfileReport::read: a profile report as one
// framed message.
#include "format/file_reading.hpp"
#include "format/message_input.hpp"
#include "format/message_limits.hpp"
#include "format/message_output.hpp"
#include "format/profile_step.hpp"

#include <zor/package/model.hpp>

#include "profile.capnp.h"

#include <fmt/format.h>

namespace zor {
namespace {

// Lengths are checked over everything the report will store before a message is started: the tile
// list, each tile's sample list, and each sample's step through check_step_sizes. A report that
// cannot be stored is therefore refused before anything is written.
Result<void> check_sizes(const ProfileReport& report) {
  SizeCheck check;
  check.structs<schema::TileProfile>(report.tiles);
  for (const auto& tile : report.tiles) {
    check.structs<schema::CycleSample>(tile.samples);
    for (const auto& sample : tile.samples) {
      check_step_sizes(check, sample.step);
    }
  }
  return std::move(check).result();
}

// The sample is an element the caller already allocated in the tile's sample list. Its step is
// created here with initStep, so the step's objects follow the sample list in the message.
void write_sample(schema::CycleSample::Builder output, const CycleSample& sample) {
  output.setStartCycle(sample.start_cycle);
  output.setEndCycle(sample.end_cycle);
  write_profile_step(output.initStep(), sample.step);
}

void write_tile(schema::TileProfile::Builder output, const TileProfile& tile) {
  output.setPhysicalTile(tile.physical_tile);
  // stored_length turns the sample count into the list's length, and write_each then fills the
  // list's elements in the order of tile.samples.
  write_each(output.initSamples(stored_length(tile.samples.size())), tile.samples, write_sample);
}

// The order of the calls is the order in which the message allocates its
// objects, so it fixes the bytes.
void build_report(schema::Profile::Builder root, const ProfileReport& report) {
  // The version written is always PROFILE_SCHEMA_VERSION, the highest that read_report accepts, so
  // every report written here passes its version check.
  root.setSchemaVersion(PROFILE_SCHEMA_VERSION);
  root.setClockHz(report.clock_hz);
  write_each(root.initTiles(stored_length(report.tiles.size())), report.tiles, write_tile);
}

// Both public write overloads share this one path, whatever their output. Sizes are checked first,
// and build_report only runs inside write_message once they pass.
template <class Output>
Result<void> write_report(const ProfileReport& report, Output& output) {
  if (auto storable = check_sizes(report); !storable) {
    return storable;
  }
  return write_message<schema::Profile>(
      output, MessageContent::Records,
      [&](schema::Profile::Builder root, StagedMessage&) { build_report(root, report); });
}

// The two cycle numbers are taken straight from the data section. Only the step, which follows a
// pointer and holds texts and an enumerator, goes through RecordReader, so a fault in it is
// reported under the field name "step".
Result<void> read_sample(WireStruct input, CycleSample& sample) {
  static const auto step = pointer_field<schema::CycleSample>("step");
  static const auto start_cycle = data_field<schema::CycleSample>("startCycle");
  static const auto end_cycle = data_field<schema::CycleSample>("endCycle");
  sample.start_cycle = input.number<std::uint32_t>(start_cycle);
  sample.end_cycle = input.number<std::uint32_t>(end_cycle);
  RecordReader fields;
  fields.read("step", sample.step, [&] { return read_record(input.child(step), read_profile_step<Owned>); });
  return std::move(fields).finish();
}

Result<void> read_tile(WireStruct input, TileProfile& tile) {
  static const auto physical_tile = data_field<schema::TileProfile>("physicalTile");
  static const auto samples = pointer_field<schema::TileProfile>("samples");
  tile.physical_tile = input.number<std::uint32_t>(physical_tile);
  RecordReader fields;
  fields.each("samples", tile.samples, [&] { return input.structs(samples); }, read_sample);
  return std::move(fields).finish();
}

Result<void> read_report(WireStruct root, ProfileReport& report) {
  static const auto schema_version = data_field<schema::Profile>("schemaVersion");
  static const auto clock_hz = data_field<schema::Profile>("clockHz");
  static const auto tiles = pointer_field<schema::Profile>("tiles");
  // A version of 0 is refused, as is any version newer than this library's PROFILE_SCHEMA_VERSION.
  // The error's detail names the range of versions that is read.
  const auto version = root.number<std::uint32_t>(schema_version);
  if (version < 1 || version > PROFILE_SCHEMA_VERSION) {
    return std::unexpected(
        PackageError::invalid(fmt::format("unsupported profile schema version {}", version))
            .with_detail(fmt::format("this library reads versions 1 to {}", PROFILE_SCHEMA_VERSION)));
  }
  // The clock and the tiles are read only once the version has been accepted.
  report.clock_hz = root.number<std::uint64_t>(clock_hz);
  RecordReader fields;
  fields.each("tiles", report.tiles, [&] { return root.structs(tiles); }, read_tile);
  return std::move(fields).finish();
}

}  // namespace

Result<void> ProfileReport::write(ByteSink& output) const { return write_report(*this, output); }

Result<void> ProfileReport::write(std::vector<std::uint8_t>& output) const { return write_report(*this, output); }

// Both roots start with a schema version, and a package's first text reads
// as a list of one-byte tile records: a package decodes as a report too. A
// report's root never holds a package header, so a root that does is a
// package's, and is refused before it is read as a report.
Result<ProfileReport> read_report_root(WireStruct root) {
  // The root is refused with a description saying it holds a package, not a report, before
  // read_report could misread it.
  if (has_package_header(root)) {
    return std::unexpected(PackageError::invalid(wrong_kind_description(FileKind::Package, FileKind::ProfileReport)));
  }
  return read_record(root, read_report);
}

// Only whether the bytes frame and decode as a report matters here, so any error is dropped.
bool reads_as_profile_report(std::span<const std::uint8_t> bytes) {
  return read_message(bytes, read_report_root).has_value();
}

// Unlike reads_as_profile_report, a failure is kept and explained against the input as a profile
// report's.
Result<ProfileReport> ProfileReport::read(std::span<const std::uint8_t> input) {
  auto report = read_message(input, read_report_root);
  if (!report) {
    return std::unexpected(explain_read_failure(input, FileKind::ProfileReport, std::move(report.error())));
  }
  return report;
}

}  // namespace zor

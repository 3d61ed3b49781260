// The records of one framed package message, owned (each text and byte
// vector copied once) or borrowed (pointing into the message's words); lists
// of records and numbers are filled record by record.
#include "format/package_decoder.hpp"

#include "format/message_input.hpp"
#include "format/profile_step.hpp"

#include <zor/package/debug_text.hpp>

#include "application.capnp.h"

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zor {
namespace {

// Records are filled in place, field by field in the order of their schema; every
// pointer field goes through RecordReader, which stops at the first failure
// and locates it below the field's name. Fields of numbers only cannot fail.
// Where each field lies is looked up in the schema once.

template <Storage S>
typename S::Bytes read_data(std::span<const std::uint8_t> input) {
  // Owned copies the bytes into its own vector, once. Borrowed hands back the span itself, which
  // still points into the message's words and is usable only as long as they are.
  if constexpr (std::is_same_v<S, Owned>) {
    return {input.begin(), input.end()};
  } else {
    return input;
  }
}

// Each function-local static below belongs to one instantiation. The Owned and Borrowed readers
// therefore each look a field up in the schema once, on their own first call.
template <Storage S>
Result<void> read_segment(WireStruct input, BasicSegment<S>& segment) {
  static const auto address = data_field<schema::Segment>("address");
  static const auto memory_size = data_field<schema::Segment>("memorySize");
  static const auto data = pointer_field<schema::Segment>("data");
  static const auto flags = data_field<schema::Segment>("flags");
  // Number fields go straight into the record; only data goes through RecordReader. flags is still
  // read after data even when data failed, which keeps the schema's order.
  segment.address = input.number<std::uint32_t>(address);
  segment.memory_size = input.number<std::uint32_t>(memory_size);
  RecordReader fields;
  fields.read("data", segment.data, [&] { return read_data<S>(input.data(data)); });
  segment.flags = input.number<std::uint32_t>(flags);
  return std::move(fields).finish();
}

template <Storage S>
Result<void> read_tile(WireStruct input, BasicTileImage<S>& tile) {
  static const auto physical_tile = data_field<schema::TileImage>("physicalTile");
  static const auto entry_point = data_field<schema::TileImage>("entryPoint");
  static const auto command_address = data_field<schema::TileImage>("commandAddress");
  static const auto diagnostic_address = data_field<schema::TileImage>("diagnosticAddress");
  static const auto segments = pointer_field<schema::TileImage>("segments");
  tile.physical_tile = input.number<std::uint32_t>(physical_tile);
  tile.entry_point = input.number<std::uint32_t>(entry_point);
  tile.command_address = input.number<std::uint32_t>(command_address);
  tile.diagnostic_address = input.number<std::uint32_t>(diagnostic_address);
  RecordReader fields;
  // Each segment is filled by read_segment of the same storage, so a borrowed tile also borrows
  // its segments' bytes.
  fields.each("segments", tile.segments, [&] { return input.structs(segments); }, read_segment<S>);
  return std::move(fields).finish();
}

// A region slice holds only numbers, so this reader cannot fail and returns the record by value.
// fields.each accepts it just as it accepts readers that fill a record and return a Result.
RegionSlice read_region_slice(WireStruct input) {
  static const auto tile = data_field<schema::RegionSlice>("tile");
  static const auto tile_address = data_field<schema::RegionSlice>("tileAddress");
  static const auto file_offset = data_field<schema::RegionSlice>("fileOffset");
  static const auto size = data_field<schema::RegionSlice>("size");
  return RegionSlice{
      .tile = input.number<std::uint32_t>(tile),
      .tile_address = input.number<std::uint32_t>(tile_address),
      .file_offset = input.number<std::uint64_t>(file_offset),
      .size = input.number<std::uint64_t>(size),
  };
}

template <Storage S>
Result<void> read_binding(WireStruct input, BasicBinding<S>& binding) {
  static const auto name = pointer_field<schema::Binding>("name");
  static const auto dtype = pointer_field<schema::Binding>("dtype");
  static const auto shape = pointer_field<schema::Binding>("shape");
  static const auto slices = pointer_field<schema::Binding>("slices");
  RecordReader fields;
  // Each field is handed to RecordReader under its model name, which is where a failure is
  // located, not under the schema name used for the lookup above.
  fields.text("name", binding.name, input, name);
  fields.text("dtype", binding.dtype, input, dtype);
  fields.read("shape", binding.shape, [&] { return read_numbers(input.numbers(shape)); });
  fields.each("slices", binding.slices, [&] { return input.structs(slices); }, read_region_slice);
  return std::move(fields).finish();
}

// Like a region slice, a host slice is all numbers and cannot fail. page is read as 32 bits, while
// both offsets and size are read as 64 bits.
HostSlice read_host_slice(WireStruct input) {
  static const auto page = data_field<schema::HostSlice>("page");
  static const auto page_offset = data_field<schema::HostSlice>("pageOffset");
  static const auto file_offset = data_field<schema::HostSlice>("fileOffset");
  static const auto size = data_field<schema::HostSlice>("size");
  return HostSlice{
      .page = input.number<std::uint32_t>(page),
      .page_offset = input.number<std::uint64_t>(page_offset),
      .file_offset = input.number<std::uint64_t>(file_offset),
      .size = input.number<std::uint64_t>(size),
  };
}

// Two numbers and no pointer field, so there is nothing to fail.
HostPage read_host_page(WireStruct input) {
  static const auto index = data_field<schema::HostPage>("index");
  static const auto size = data_field<schema::HostPage>("size");
  return HostPage{.index = input.number<std::uint32_t>(index), .size = input.number<std::uint64_t>(size)};
}

template <Storage S>
Result<void> read_host_call(WireStruct input, BasicHostCall<S>& call) {
  static const auto name = pointer_field<schema::HostCall>("name");
  static const auto command = data_field<schema::HostCall>("command");
  static const auto phases = data_field<schema::HostCall>("phases");
  static const auto invocations = data_field<schema::HostCall>("invocations");
  static const auto inputs = pointer_field<schema::HostCall>("inputs");
  static const auto outputs = pointer_field<schema::HostCall>("outputs");
  static const auto input_batch_ends = pointer_field<schema::HostCall>("inputBatchEnds");
  static const auto output_batch_ends = pointer_field<schema::HostCall>("outputBatchEnds");
  RecordReader fields;
  fields.text("name", call.name, input, name);
  // command, phases and invocations lie between name and the slice lists, as in the schema. Being
  // numbers, they are read even when name has already failed.
  call.command = input.number<std::uint32_t>(command);
  call.phases = input.number<std::uint32_t>(phases);
  call.invocations = input.number<std::uint32_t>(invocations);
  fields.each("inputs", call.inputs, [&] { return input.structs(inputs); }, read_host_slice);
  fields.each("outputs", call.outputs, [&] { return input.structs(outputs); }, read_host_slice);
  // The location uses the model name input_batch_ends, while the lookup above uses the schema name
  // inputBatchEnds; output_batch_ends below follows the same rule.
  fields.read("input_batch_ends", call.input_batch_ends, [&] { return read_numbers(input.numbers(input_batch_ends)); });
  fields.read("output_batch_ends", call.output_batch_ends,
              [&] { return read_numbers(input.numbers(output_batch_ends)); });
  return std::move(fields).finish();
}

// The host exchange is one nested record, not a list. read_application reaches it through
// read_record on a child struct rather than through each.
template <Storage S>
Result<void> read_host_exchange(WireStruct input, BasicHostExchange<S>& host) {
  static const auto startup_mark = data_field<schema::HostExchange>("startupMark");
  static const auto command_page = data_field<schema::HostExchange>("commandPage");
  static const auto command_offset = data_field<schema::HostExchange>("commandOffset");
  static const auto pages = pointer_field<schema::HostExchange>("pages");
  static const auto attach_order = pointer_field<schema::HostExchange>("attachOrder");
  static const auto calls = pointer_field<schema::HostExchange>("calls");
  host.startup_mark = input.number<std::uint32_t>(startup_mark);
  host.command_page = input.number<std::uint32_t>(command_page);
  host.command_offset = input.number<std::uint64_t>(command_offset);
  RecordReader fields;
  fields.each("pages", host.pages, [&] { return input.structs(pages); }, read_host_page);
  fields.read("attach_order", host.attach_order, [&] { return read_numbers(input.numbers(attach_order)); });
  // Calls are filled by read_host_call of the same storage, so every call is owned or borrowed
  // just as the exchange is.
  fields.each("calls", host.calls, [&] { return input.structs(calls); }, read_host_call<S>);
  return std::move(fields).finish();
}

template <Storage S>
Result<void> read_entry_point(WireStruct input, BasicEntryPoint<S>& entry) {
  static const auto name = pointer_field<schema::EntryPoint>("name");
  static const auto command = data_field<schema::EntryPoint>("command");
  static const auto external_syncs = data_field<schema::EntryPoint>("externalSyncs");
  RecordReader fields;
  // The name is the only field here that can fail; command and externalSyncs follow it in schema
  // order.
  fields.text("name", entry.name, input, name);
  entry.command = input.number<std::uint32_t>(command);
  entry.external_syncs = input.number<std::uint32_t>(external_syncs);
  return std::move(fields).finish();
}

// Two 32-bit numbers, so the record is returned by value with no failure possible.
DeviceConfigWrite read_device_config_write(WireStruct input) {
  static const auto offset = data_field<schema::DeviceConfigWrite>("offset");
  static const auto value = data_field<schema::DeviceConfigWrite>("value");
  return DeviceConfigWrite{.offset = input.number<std::uint32_t>(offset), .value = input.number<std::uint32_t>(value)};
}

template <Storage S>
Result<void> read_profile_plan(WireStruct input, BasicTileProfilePlan<S>& plan) {
  static const auto physical_tile = data_field<schema::TileProfilePlan>("physicalTile");
  static const auto steps = pointer_field<schema::TileProfilePlan>("steps");
  plan.physical_tile = input.number<std::uint32_t>(physical_tile);
  RecordReader fields;
  // Steps are read by read_profile_step from profile_step.hpp, instantiated for the same storage
  // as the plan.
  fields.each("steps", plan.steps, [&] { return input.structs(steps); }, read_profile_step<S>);
  return std::move(fields).finish();
}

template <Storage S>
Result<void> read_debug_symbol(WireStruct input, BasicDebugSymbol<S>& symbol) {
  static const auto name = pointer_field<schema::DebugSymbol>("name");
  static const auto address = data_field<schema::DebugSymbol>("address");
  RecordReader fields;
  fields.text("name", symbol.name, input, name);
  symbol.address = input.number<std::uint32_t>(address);
  return std::move(fields).finish();
}

template <Storage S>
Result<void> read_debug_region(WireStruct input, BasicDebugRegion<S>& region) {
  static const auto physical_tile = data_field<schema::DebugRegion>("physicalTile");
  static const auto address = data_field<schema::DebugRegion>("address");
  static const auto size = data_field<schema::DebugRegion>("size");
  static const auto name = pointer_field<schema::DebugRegion>("name");
  region.physical_tile = input.number<std::uint32_t>(physical_tile);
  region.address = input.number<std::uint32_t>(address);
  region.size = input.number<std::uint32_t>(size);
  RecordReader fields;
  // The name is read last, after the three numbers, because that is its place in the schema.
  fields.text("name", region.name, input, name);
  return std::move(fields).finish();
}

// The fields of the root.
struct RootFields {
  // The root's fields are gathered in one struct so that check_header and read_application share a
  // single set of lookups. The default member initializers run only when root_fields first builds
  // the struct.
  DataField schema_version = data_field<schema::Application>("schemaVersion");
  PointerField compiler_version = pointer_field<schema::Application>("compilerVersion");
  PointerField target = pointer_field<schema::Application>("target");
  DataField tile_memory_base = data_field<schema::Application>("tileMemoryBase");
  DataField tile_memory_size = data_field<schema::Application>("tileMemorySize");
  PointerField tiles = pointer_field<schema::Application>("tiles");
  PointerField inputs = pointer_field<schema::Application>("inputs");
  PointerField outputs = pointer_field<schema::Application>("outputs");
  PointerField weights = pointer_field<schema::Application>("weights");
  PointerField host_exchange = pointer_field<schema::Application>("hostExchange");
  PointerField entry_points = pointer_field<schema::Application>("entryPoints");
  PointerField device_config_writes = pointer_field<schema::Application>("deviceConfigWrites");
  PointerField profile_tiles = pointer_field<schema::Application>("profileTiles");
  PointerField debug_symbols = pointer_field<schema::Application>("debugSymbols");
  PointerField debug_regions = pointer_field<schema::Application>("debugRegions");
};

// The local static is built on the first call, and the language makes that initialization
// thread-safe; every later call returns the same instance.
const RootFields& root_fields() {
  static const RootFields fields;
  return fields;
}

// The header fields are constants of the format, not fields of the model,
// so their errors carry no location; the detail names the field.
PackageError incompatible_header(std::string detail) {
  // Every header mismatch is an Invalid error with one fixed message, and what differs goes into
  // the detail.
  return PackageError::invalid("incompatible package header").with_detail(std::move(detail));
}

// Uses fmt's default formatting for both values. Only the schema version goes through it, because
// the hex fields build their own text.
template <class Value>
std::string header_difference(std::string_view field, const Value& stored, const Value& required) {
  return fmt::format("header field {} is {}, this library reads {}", field, stored, required);
}

// The four header fields in their fixed order; `target` is decoded only once
// the schema version matches.
Result<void> check_header(WireStruct root) {
  // The checks stop at the first mismatch. A package with a wrong schema version reports only
  // that, even if its target or memory fields differ too.
  const RootFields& f = root_fields();
  const auto schema_version = root.number<std::uint32_t>(f.schema_version);
  if (schema_version != PACKAGE_SCHEMA_VERSION) {
    return std::unexpected(
        incompatible_header(header_difference("schemaVersion", schema_version, PACKAGE_SCHEMA_VERSION)));
  }
  // A target that cannot be decoded as text keeps its own error, with a detail naming the field
  // added. It does not become an incompatible-header error.
  auto target = read_text_view(root.text(f.target));
  if (!target) {
    return std::unexpected(std::move(target.error()).with_detail("in the header field target"));
  }
  // Both sides are quoted, so leading or trailing spaces in the stored target show in the message.
  if (*target != PACKAGE_TARGET) {
    return std::unexpected(incompatible_header(fmt::format("header field target is {}, this library reads {}",
                                                           zor::quoted(*target), zor::quoted(PACKAGE_TARGET))));
  }
  const auto base = root.number<std::uint32_t>(f.tile_memory_base);
  if (base != TILE_MEMORY_BASE) {
    // Base and size print in hex: a stored base of 4096 appears as 0x1000.
    return std::unexpected(incompatible_header(
        fmt::format("header field tileMemoryBase is 0x{:x}, this library reads 0x{:x}", base, TILE_MEMORY_BASE)));
  }
  const auto size = root.number<std::uint32_t>(f.tile_memory_size);
  if (size != TILE_MEMORY_SIZE) {
    return std::unexpected(incompatible_header(
        fmt::format("header field tileMemorySize is 0x{:x}, this library reads 0x{:x}", size, TILE_MEMORY_SIZE)));
  }
  return {};
}

template <Storage S>
Result<void> read_application(WireStruct root, BasicApplication<S>& application) {
  // A failed header returns before any other field is read, so this call writes nothing into the
  // record.
  if (auto header = check_header(root); !header) {
    return header;
  }
  const RootFields& f = root_fields();
  RecordReader fields;
  fields.text("compiler_version", application.compiler_version, root, f.compiler_version);
  fields.each("tiles", application.tiles, [&] { return root.structs(f.tiles); }, read_tile<S>);
  fields.each("inputs", application.inputs, [&] { return root.structs(f.inputs); }, read_binding<S>);
  fields.each("outputs", application.outputs, [&] { return root.structs(f.outputs); }, read_binding<S>);
  fields.each("weights", application.weights, [&] { return root.structs(f.weights); }, read_binding<S>);
  // host_exchange is a single struct, so it goes through read_record on the child rather than
  // each. A failure inside it is located below host_exchange.
  fields.read("host_exchange", application.host_exchange,
              [&] { return read_record(root.child(f.host_exchange), read_host_exchange<S>); });
  fields.each("entry_points", application.entry_points, [&] { return root.structs(f.entry_points); },
              read_entry_point<S>);
  fields.each("device_config_writes", application.device_config_writes,
              [&] { return root.structs(f.device_config_writes); },
              read_device_config_write);
  fields.each("profile_tiles", application.profile_tiles, [&] { return root.structs(f.profile_tiles); },
              read_profile_plan<S>);
  fields.each("debug_symbols", application.debug_symbols, [&] { return root.structs(f.debug_symbols); },
              read_debug_symbol<S>);
  fields.each("debug_regions", application.debug_regions, [&] { return root.structs(f.debug_regions); },
              read_debug_region<S>);
  return std::move(fields).finish();
}

}  // namespace

// With Borrowed, the returned ApplicationView refers to the message's words, so the message must
// outlive every use of it.
template <Storage S>
Result<BasicApplication<S>> decode_application(WireStruct root) {
  return read_record(root, read_application<S>);
}

// The template is defined only in this file, so these two explicit instantiations are the only
// storages that other files can link against.
template Result<Application> decode_application<Owned>(WireStruct);
template Result<ApplicationView> decode_application<Borrowed>(WireStruct);

}  // namespace zor

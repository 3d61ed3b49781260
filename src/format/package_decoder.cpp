// The records of one framed package message, owned (each text and byte
// vector copied once) or borrowed (pointing into the message's words); lists
// of records and numbers are filled record by record.
#include "format/package_decoder.hpp"

#include "format/message_input.hpp"
#include "format/profile_step.hpp"

#include <zor/package/debug_text.hpp>

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zor {
namespace {

// Records are filled field by field in the order of their schema; every
// pointer field goes through RecordReader, which stops at the first failure
// and locates it below the field's name. Fields of numbers only cannot fail.

std::vector<std::uint32_t> read_numbers(capnp::List<std::uint32_t>::Reader input) {
  return read_each(input, [](std::uint32_t number) { return number; });
}

template <Storage S>
typename S::Bytes read_data(capnp::Data::Reader input) {
  if constexpr (std::is_same_v<S, Owned>) {
    return {input.begin(), input.end()};
  } else {
    return {input.begin(), input.size()};
  }
}

template <Storage S>
Result<BasicSegment<S>> read_segment(schema::Segment::Reader input) {
  BasicSegment<S> segment{.address = input.getAddress(), .memory_size = input.getMemorySize()};
  RecordReader fields;
  fields.read("data", segment.data, [&] { return read_data<S>(input.getData()); });
  segment.flags = input.getFlags();
  return std::move(fields).finish(std::move(segment));
}

template <Storage S>
Result<BasicTileImage<S>> read_tile(schema::TileImage::Reader input) {
  BasicTileImage<S> tile{
      .physical_tile = input.getPhysicalTile(),
      .entry_point = input.getEntryPoint(),
      .command_address = input.getCommandAddress(),
      .diagnostic_address = input.getDiagnosticAddress(),
  };
  RecordReader fields;
  fields.read("segments", tile.segments, [&] { return read_each(input.getSegments(), read_segment<S>); });
  return std::move(fields).finish(std::move(tile));
}

template <Storage S>
Result<std::vector<BasicTileImage<S>>> read_tiles(capnp::List<schema::TileImage>::Reader input) {
  return read_each(input, read_tile<S>);
}

RegionSlice read_region_slice(schema::RegionSlice::Reader input) {
  return RegionSlice{
      .tile = input.getTile(),
      .tile_address = input.getTileAddress(),
      .file_offset = input.getFileOffset(),
      .size = input.getSize(),
  };
}

template <Storage S>
Result<BasicBinding<S>> read_binding(schema::Binding::Reader input) {
  BasicBinding<S> binding;
  RecordReader fields;
  fields.read("name", binding.name, [&] { return read_text_as<S>(input.getName()); });
  fields.read("dtype", binding.dtype, [&] { return read_text_as<S>(input.getDtype()); });
  fields.read("shape", binding.shape, [&] { return read_numbers(input.getShape()); });
  fields.read("slices", binding.slices, [&] { return read_each(input.getSlices(), read_region_slice); });
  return std::move(fields).finish(std::move(binding));
}

template <Storage S>
Result<std::vector<BasicBinding<S>>> read_bindings(capnp::List<schema::Binding>::Reader input) {
  return read_each(input, read_binding<S>);
}

HostSlice read_host_slice(schema::HostSlice::Reader input) {
  return HostSlice{
      .page = input.getPage(),
      .page_offset = input.getPageOffset(),
      .file_offset = input.getFileOffset(),
      .size = input.getSize(),
  };
}

std::vector<HostSlice> read_host_slices(capnp::List<schema::HostSlice>::Reader input) {
  return read_each(input, read_host_slice);
}

HostPage read_host_page(schema::HostPage::Reader input) {
  return HostPage{.index = input.getIndex(), .size = input.getSize()};
}

template <Storage S>
Result<BasicHostCall<S>> read_host_call(schema::HostCall::Reader input) {
  BasicHostCall<S> call;
  RecordReader fields;
  fields.read("name", call.name, [&] { return read_text_as<S>(input.getName()); });
  call.command = input.getCommand();
  call.phases = input.getPhases();
  call.invocations = input.getInvocations();
  fields.read("inputs", call.inputs, [&] { return read_host_slices(input.getInputs()); });
  fields.read("outputs", call.outputs, [&] { return read_host_slices(input.getOutputs()); });
  fields.read("input_batch_ends", call.input_batch_ends, [&] { return read_numbers(input.getInputBatchEnds()); });
  fields.read("output_batch_ends", call.output_batch_ends, [&] { return read_numbers(input.getOutputBatchEnds()); });
  return std::move(fields).finish(std::move(call));
}

template <Storage S>
Result<BasicHostExchange<S>> read_host_exchange(schema::HostExchange::Reader input) {
  BasicHostExchange<S> host{
      .startup_mark = input.getStartupMark(),
      .command_page = input.getCommandPage(),
      .command_offset = input.getCommandOffset(),
  };
  RecordReader fields;
  fields.read("pages", host.pages, [&] { return read_each(input.getPages(), read_host_page); });
  fields.read("attach_order", host.attach_order, [&] { return read_numbers(input.getAttachOrder()); });
  fields.read("calls", host.calls, [&] { return read_each(input.getCalls(), read_host_call<S>); });
  return std::move(fields).finish(std::move(host));
}

template <Storage S>
Result<BasicEntryPoint<S>> read_entry_point(schema::EntryPoint::Reader input) {
  BasicEntryPoint<S> entry;
  RecordReader fields;
  fields.read("name", entry.name, [&] { return read_text_as<S>(input.getName()); });
  entry.command = input.getCommand();
  entry.external_syncs = input.getExternalSyncs();
  return std::move(fields).finish(std::move(entry));
}

DeviceConfigWrite read_device_config_write(schema::DeviceConfigWrite::Reader input) {
  return DeviceConfigWrite{.offset = input.getOffset(), .value = input.getValue()};
}

template <Storage S>
Result<BasicTileProfilePlan<S>> read_profile_plan(schema::TileProfilePlan::Reader input) {
  BasicTileProfilePlan<S> plan{.physical_tile = input.getPhysicalTile()};
  RecordReader fields;
  fields.read("steps", plan.steps, [&] { return read_each(input.getSteps(), read_profile_step<S>); });
  return std::move(fields).finish(std::move(plan));
}

template <Storage S>
Result<std::vector<BasicTileProfilePlan<S>>> read_profile_tiles(capnp::List<schema::TileProfilePlan>::Reader input) {
  return read_each(input, read_profile_plan<S>);
}

template <Storage S>
Result<BasicDebugSymbol<S>> read_debug_symbol(schema::DebugSymbol::Reader input) {
  BasicDebugSymbol<S> symbol;
  RecordReader fields;
  fields.read("name", symbol.name, [&] { return read_text_as<S>(input.getName()); });
  symbol.address = input.getAddress();
  return std::move(fields).finish(std::move(symbol));
}

template <Storage S>
Result<BasicDebugRegion<S>> read_debug_region(schema::DebugRegion::Reader input) {
  BasicDebugRegion<S> region{.physical_tile = input.getPhysicalTile(), .address = input.getAddress(), .size = input.getSize()};
  RecordReader fields;
  fields.read("name", region.name, [&] { return read_text_as<S>(input.getName()); });
  return std::move(fields).finish(std::move(region));
}

// The header fields are constants of the format, not fields of the model,
// so their errors carry no location; the detail names the field.
PackageError incompatible_header(std::string detail) {
  return PackageError::invalid("incompatible package header").with_detail(std::move(detail));
}

template <class Value>
std::string header_difference(std::string_view field, const Value& stored, const Value& required) {
  return fmt::format("header field {} is {}, this library reads {}", field, stored, required);
}

// The four header fields in their fixed order; `target` is decoded only once
// the schema version matches.
Result<void> check_header(schema::Application::Reader root) {
  if (root.getSchemaVersion() != PACKAGE_SCHEMA_VERSION) {
    return std::unexpected(incompatible_header(
        header_difference("schemaVersion", root.getSchemaVersion(), PACKAGE_SCHEMA_VERSION)));
  }
  auto target = read_text_view(root.getTarget());
  if (!target) {
    return std::unexpected(std::move(target.error()).with_detail("in the header field target"));
  }
  if (*target != PACKAGE_TARGET) {
    return std::unexpected(incompatible_header(fmt::format("header field target is {}, this library reads {}",
                                                           zor::quoted(*target), zor::quoted(PACKAGE_TARGET))));
  }
  if (root.getTileMemoryBase() != TILE_MEMORY_BASE) {
    return std::unexpected(incompatible_header(
        fmt::format("header field tileMemoryBase is 0x{:x}, this library reads 0x{:x}", root.getTileMemoryBase(),
                    TILE_MEMORY_BASE)));
  }
  if (root.getTileMemorySize() != TILE_MEMORY_SIZE) {
    return std::unexpected(incompatible_header(
        fmt::format("header field tileMemorySize is 0x{:x}, this library reads 0x{:x}", root.getTileMemorySize(),
                    TILE_MEMORY_SIZE)));
  }
  return {};
}

}  // namespace

template <Storage S>
Result<BasicApplication<S>> decode_application(schema::Application::Reader root) {
  if (auto header = check_header(root); !header) {
    return forward_error(std::move(header));
  }
  BasicApplication<S> application;
  RecordReader fields;
  fields.read("compiler_version", application.compiler_version, [&] { return read_text_as<S>(root.getCompilerVersion()); });
  fields.read("tiles", application.tiles, [&] { return read_tiles<S>(root.getTiles()); });
  fields.read("inputs", application.inputs, [&] { return read_bindings<S>(root.getInputs()); });
  fields.read("outputs", application.outputs, [&] { return read_bindings<S>(root.getOutputs()); });
  fields.read("weights", application.weights, [&] { return read_bindings<S>(root.getWeights()); });
  fields.read("host_exchange", application.host_exchange, [&] { return read_host_exchange<S>(root.getHostExchange()); });
  fields.read("entry_points", application.entry_points,
              [&] { return read_each(root.getEntryPoints(), read_entry_point<S>); });
  fields.read("device_config_writes", application.device_config_writes,
              [&] { return read_each(root.getDeviceConfigWrites(), read_device_config_write); });
  fields.read("profile_tiles", application.profile_tiles, [&] { return read_profile_tiles<S>(root.getProfileTiles()); });
  fields.read("debug_symbols", application.debug_symbols,
              [&] { return read_each(root.getDebugSymbols(), read_debug_symbol<S>); });
  fields.read("debug_regions", application.debug_regions,
              [&] { return read_each(root.getDebugRegions(), read_debug_region<S>); });
  return std::move(fields).finish(std::move(application));
}

template Result<Application> decode_application<Owned>(schema::Application::Reader);
template Result<ApplicationView> decode_application<Borrowed>(schema::Application::Reader);

}  // namespace zor

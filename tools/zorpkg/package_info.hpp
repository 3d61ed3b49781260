// What zorpkg info shows of a package, section by section, as text tables
// or as JSON.
#pragma once

#include <zor/package/json.hpp>
#include <zor/package/model.hpp>

#include <string>

namespace zorpkg {

// The sections to show; all by default.
struct InfoSections {
  // Compiler version, schema version, target and tile memory window.
  bool header = true;
  // One row per tile: its addresses, segments, bytes and address range.
  bool tiles = true;
  // One row per segment of every tile: address range, memory and data
  // bytes, flags. Off unless asked for (a package has many).
  bool segments = false;
  // Inputs, outputs and weights: kind, name, dtype, shape, slices, bytes.
  bool bindings = true;
  // Startup values, pages, attach order and calls.
  bool host = true;
  bool entry_points = true;
  bool config = true;
  // Steps per profiled tile.
  bool profile = true;
  // Debug symbols and regions.
  bool debug = true;
};

// What of `application` concerns the physical tile `tile`: its tile images,
// the bindings with a slice on it (with only those slices), its profile
// plans, the debug regions of it or of any tile, and the debug symbols whose
// address lies in one of its segments. The host exchange, entry points and
// configuration writes, which belong to no tile, are left empty. The result
// borrows what `application` borrows.
template <zor::Storage S>
[[nodiscard]] zor::BasicApplication<S> tile_part(const zor::BasicApplication<S>& application, std::uint32_t tile);

// The sections of `application` as blocks of text, a blank line apart;
// addresses, command values and register offsets in hex.
// Compiled for zor::Application and zor::ApplicationView.
template <zor::Storage S>
[[nodiscard]] std::string package_info_text(const zor::BasicApplication<S>& application, const InfoSections& sections);

// The same as one JSON object, every number an integer, with these keys
// (only the sections asked for): header {compiler_version, schema_version,
// target, tile_memory_base, tile_memory_size}; tiles [{physical_tile,
// entry_point, command_address, diagnostic_address, segments, data_bytes,
// memory_bytes, address_range: null or {start, end}}]; segments
// [{physical_tile, address, end, memory_size, data_bytes, flags}]; bindings [{kind,
// name, dtype, shape, slices, bytes}]; host_exchange {startup_mark,
// command_page, command_offset, pages [{index, size}], attach_order, calls
// [{name, command, phases, invocations, input_slices, output_slices,
// input_bytes, output_bytes, input_batches, output_batches}]}; entry_points
// [{name, command, external_syncs}]; device_config_writes [{offset, value}];
// profile_plans [{physical_tile, steps}]; debug_symbols [{name, address}];
// debug_regions [{physical_tile, address, size, name}]. `file`, when not
// empty, comes first as the key "file".
template <zor::Storage S>
void write_package_info_json(const zor::BasicApplication<S>& application, const InfoSections& sections,
                             const std::string& file, zor::JsonWriter& json);

}  // namespace zorpkg

// What zorpkg info shows of a package, section by section, as text tables
// or as JSON.
#pragma once

#include <zor/package/json.hpp>
#include <zor/package/model.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorpkg {

// The sections of info, in the order in which they are shown.
enum class InfoSection : std::uint8_t {
  Header,       // compiler version, schema version, target, tile memory window
  Tiles,        // one row per tile: addresses, segments, bytes, address range
  Segments,     // one row per segment of every tile
  Bindings,     // inputs, outputs and weights
  Host,         // the host exchange: startup values, pages, attach order, calls
  EntryPoints,  // entry points
  Config,       // device configuration writes
  Profile,      // steps per profiled tile
  Debug,        // debug symbols and regions
};

// What the command line knows of a section.
struct InfoSectionSpec {
  InfoSection section;
  // The flag that asks for it alone (with the others named).
  std::string_view flag;
  std::string_view help;
  // Shown when no section is named: all but Segments (a package has many).
  bool by_default;
  // Shown when no section is named but a tile is: what a tile has.
  bool of_a_tile;
};

// Every section once, in the order shown: the one list behind info's flags,
// what it shows when none is named, and both the text and the JSON printer.
inline constexpr std::array INFO_SECTIONS{
    InfoSectionSpec{InfoSection::Header, "--header", "Compiler version, schema version, target, memory window", true,
                    false},
    InfoSectionSpec{InfoSection::Tiles, "--tiles", "Each tile's addresses, segments, bytes and address range", true,
                    true},
    InfoSectionSpec{InfoSection::Segments, "--segments", "Every segment: tile, address range, bytes, flags", false,
                    true},
    InfoSectionSpec{InfoSection::Bindings, "--bindings", "Inputs, outputs and weights: dtype, shape, slices, bytes",
                    true, true},
    InfoSectionSpec{InfoSection::Host, "--host", "Host exchange: startup values, pages, attach order, calls", true,
                    false},
    InfoSectionSpec{InfoSection::EntryPoints, "--entry-points", "Entry points", true, false},
    InfoSectionSpec{InfoSection::Config, "--config", "Device configuration writes", true, false},
    InfoSectionSpec{InfoSection::Profile, "--profile", "Profile plans: steps per tile", true, true},
    InfoSectionSpec{InfoSection::Debug, "--debug", "Debug symbols and regions", true, true},
};

// A set of sections.
class InfoSections {
 public:
  void insert(InfoSection section) noexcept { bits_ |= bit(section); }
  [[nodiscard]] bool contains(InfoSection section) const noexcept { return (bits_ & bit(section)) != 0; }
  [[nodiscard]] bool empty() const noexcept { return bits_ == 0; }

 private:
  static std::uint32_t bit(InfoSection section) noexcept { return std::uint32_t{1} << static_cast<unsigned>(section); }
  std::uint32_t bits_ = 0;
};

// The sections to show: those `named` on the command line, or when none is,
// those shown by default, or with `one_tile` those of a tile.
[[nodiscard]] InfoSections sections_to_show(const InfoSections& named, bool one_tile) noexcept;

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

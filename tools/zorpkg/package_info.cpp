/*
 * Builds the info report of a package, either as aligned text tables or as one JSON object, for
 * both kinds of application storage. sections_to_show picks the sections; package_info_text and
 * write_package_info_json then walk INFO_SECTIONS, so the output follows that list's order and not
 * the set's. Each section is rendered by one case of append_section_text or of write_section_json,
 * and both use the same per-tile figures and host byte sums. tile_part cuts an application down to
 * one tile, so the same report can describe a single tile.
 */
#include "package_info.hpp"

#include "terminal_text.hpp"
#include "text_table.hpp"

#include <zor/package/layout.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace zorpkg {
namespace {

// Sums that saturate rather than wrap: the sizes come from the package.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // If the sum would pass the 64-bit maximum, the maximum is returned. For example, a = max − 1
  // and b = 5: 5 > 1, so the result is max.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What one tile's segments add up to.
struct TileFigures {
  // This is the sum of the segments' data sizes, added without saturation.
  std::uint64_t data_bytes = 0;
  // This is the sum of the segments' memory_size values.
  std::uint64_t memory_bytes = 0;
  // When absent, it is shown as "none" in the text and as null in the JSON.
  std::optional<zor::ImageSpan> address_range;
};

template <zor::Storage S>
TileFigures tile_figures(const zor::BasicTileImage<S>& tile) {
  TileFigures figures{.data_bytes = 0, .memory_bytes = 0, .address_range = zor::image_span(tile)};
  for (const auto& segment : tile.segments) {
    figures.data_bytes += segment.data.size();
    figures.memory_bytes += segment.memory_size;
  }
  return figures;
}

// Adds the slice sizes with saturation. An empty span gives 0.
std::uint64_t host_bytes(std::span<const zor::HostSlice> slices) {
  std::uint64_t bytes = 0;
  for (const auto& slice : slices) {
    bytes = saturating_add(bytes, slice.size);
  }
  return bytes;
}

// The bindings of every kind in the order info lists them.
template <zor::Storage S, class Visit>
void for_each_binding(const zor::BasicApplication<S>& application, Visit&& visit) {
  // binding_lists supplies the kind name of each list, and `visit` receives it before each
  // binding.
  for (const auto& list : zor::binding_lists(application)) {
    for (const auto& binding : list.bindings) {
      visit(list.kind, binding);
    }
  }
}

std::string hex(std::uint64_t value) { return fmt::format("{:#x}", value); }
std::string decimal(std::uint64_t value) { return std::to_string(value); }

// Every line of `text` after two spaces; blank lines stay blank.
std::string indented(std::string_view text) {
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    // A last line with no newline gets npos from find; min clamps that to the text's end.
    const auto end = std::min(text.find('\n', start), text.size());
    const auto line = text.substr(start, end - start);
    out += line.empty() ? "" : "  ";
    out += line;
    out += '\n';
    // The loop stops at the text's size, so text that ends in a newline gains no extra empty line.
    // For example, "a\n\nb" becomes "  a\n\n  b\n".
    start = end + 1;
  }
  return out;
}

// A section: its title with the number of rows, then its table.
void append_section(std::string& out, std::string_view title, const TextTable& table) {
  // A blank line separates this section from earlier ones; the first section gets none.
  out += out.empty() ? "" : "\n";
  out += fmt::format("{} ({})\n", title, table.rows.size());
  // An empty section still shows its title, such as "Tiles (0)", but no table.
  if (!table.rows.empty()) {
    std::string rendered;
    table.render_to(rendered);
    out += indented(rendered);
  }
}

template <zor::Storage S>
void append_header(std::string& out, const zor::BasicApplication<S>& application) {
  out += out.empty() ? "" : "\n";
  out += "Header\n";
  out += fmt::format("  compiler version: {}\n", printable(application.compiler_version));
  out += fmt::format("  schema version:   {}\n", zor::PACKAGE_SCHEMA_VERSION);
  out += fmt::format("  target:           {}\n", zor::PACKAGE_TARGET);
  // The window's bounds and size come from the layout constants, not from the package.
  out += fmt::format("  memory window:    {:#x}..{:#x} ({} bytes)\n", zor::TILE_MEMORY_BASE, zor::TILE_MEMORY_END,
                     zor::TILE_MEMORY_SIZE);
}

template <zor::Storage S>
TextTable tile_table(const zor::BasicApplication<S>& application) {
  TextTable table{.columns = {{"tile", Align::Right},
                              {"entry", Align::Left},
                              {"command", Align::Left},
                              {"diagnostic", Align::Left},
                              {"segments", Align::Right},
                              {"data bytes", Align::Right},
                              {"memory bytes", Align::Right},
                              {"address range", Align::Left}},
                  .rows = {}};
  // There is one row per tile image; several images may share a physical tile number.
  for (const auto& tile : application.tiles) {
    const auto figures = tile_figures(tile);
    // The range is "start..end" in hexadecimal, or "none" when image_span gives nothing.
    table.rows.push_back({decimal(tile.physical_tile), hex(tile.entry_point), hex(tile.command_address),
                          hex(tile.diagnostic_address), decimal(tile.segments.size()), decimal(figures.data_bytes),
                          decimal(figures.memory_bytes),
                          figures.address_range
                              ? fmt::format("{:#x}..{:#x}", figures.address_range->start, figures.address_range->end)
                              : "none"});
  }
  return table;
}

template <zor::Storage S>
TextTable segment_table(const zor::BasicApplication<S>& application) {
  TextTable table{.columns = {{"tile", Align::Right},
                              {"address range", Align::Left},
                              {"memory bytes", Align::Right},
                              {"data bytes", Align::Right},
                              {"flags", Align::Left}},
                  .rows = {}};
  for (const auto& tile : application.tiles) {
    for (const auto& segment : tile.segments) {
      table.rows.push_back({decimal(tile.physical_tile),
                            fmt::format("{:#x}..{:#x}", segment.address,
                                        std::uint64_t{segment.address} + segment.memory_size),
                            decimal(segment.memory_size), decimal(segment.data.size()), hex(segment.flags)});
    }
  }
  return table;
}

template <zor::Storage S>
TextTable binding_table(const zor::BasicApplication<S>& application) {
  TextTable table{.columns = {{"kind", Align::Left},
                              {"name", Align::Left},
                              {"dtype", Align::Left},
                              {"shape", Align::Left},
                              {"slices", Align::Right},
                              {"bytes", Align::Right}},
                  .rows = {}};
  for_each_binding(application, [&](std::string_view kind, const zor::BasicBinding<S>& binding) {
    // An empty dtype is shown as "-", and a shape such as {2, 3} as "[2, 3]".
    table.rows.push_back({std::string(kind), std::string(binding.name),
                          binding.dtype.empty() ? "-" : std::string(binding.dtype),
                          fmt::format("[{}]", fmt::join(binding.shape, ", ")), decimal(binding.slices.size()),
                          decimal(zor::binding_size(binding))});
  });
  return table;
}

template <zor::Storage S>
void append_host_exchange(std::string& out, const zor::BasicHostExchange<S>& exchange) {
  out += out.empty() ? "" : "\n";
  out += "Host exchange\n";
  out += fmt::format("  startup mark: {:#x}, command word at page {} offset {:#x}\n", exchange.startup_mark,
                     exchange.command_page, exchange.command_offset);
  out += fmt::format("  attach order: [{}]\n", fmt::join(exchange.attach_order, ", "));
  TextTable pages{.columns = {{"page", Align::Right}, {"size", Align::Right}}, .rows = {}};
  for (const auto& page : exchange.pages) {
    pages.rows.push_back({decimal(page.index), decimal(page.size)});
  }
  // Both tables are built into their own block, which starts empty, so the first gets no leading
  // blank line; indented then keeps the separating blank line blank.
  std::string block;
  append_section(block, "Host pages", pages);
  TextTable calls{.columns = {{"name", Align::Left},
                              {"command", Align::Left},
                              {"phases", Align::Right},
                              {"invocations", Align::Right},
                              {"in slices", Align::Right},
                              {"in bytes", Align::Right},
                              {"in batches", Align::Right},
                              {"out slices", Align::Right},
                              {"out bytes", Align::Right},
                              {"out batches", Align::Right}},
                  .rows = {}};
  for (const auto& call : exchange.calls) {
    // The byte columns are saturating sums of slice sizes; the batch columns count the batch-end
    // entries.
    calls.rows.push_back({std::string(call.name), hex(call.command), decimal(call.phases), decimal(call.invocations),
                          decimal(call.inputs.size()), decimal(host_bytes(call.inputs)),
                          decimal(call.input_batch_ends.size()), decimal(call.outputs.size()),
                          decimal(host_bytes(call.outputs)), decimal(call.output_batch_ends.size())});
  }
  append_section(block, "Host calls", calls);
  // The two tables belong to the host exchange: indented under it.
  out += indented(block);
}

// One section of `application` as text, after those already in `out`.
template <zor::Storage S>
void append_section_text(std::string& out, InfoSection section, const zor::BasicApplication<S>& application) {
  // Each case returns at once, so exactly one section is appended per call.
  switch (section) {
    case InfoSection::Header:
      append_header(out, application);
      return;
    case InfoSection::Tiles:
      append_section(out, "Tiles", tile_table(application));
      return;
    case InfoSection::Segments:
      append_section(out, "Segments", segment_table(application));
      return;
    case InfoSection::Bindings:
      append_section(out, "Bindings", binding_table(application));
      return;
    case InfoSection::Host:
      append_host_exchange(out, application.host_exchange);
      return;
    case InfoSection::EntryPoints: {
      TextTable table{.columns = {{"name", Align::Left}, {"command", Align::Left}, {"external syncs", Align::Right}},
                      .rows = {}};
      for (const auto& entry : application.entry_points) {
        table.rows.push_back({std::string(entry.name), hex(entry.command), decimal(entry.external_syncs)});
      }
      append_section(out, "Entry points", table);
      return;
    }
    case InfoSection::Config: {
      TextTable table{.columns = {{"offset", Align::Left}, {"value", Align::Left}}, .rows = {}};
      for (const auto& write : application.device_config_writes) {
        table.rows.push_back({hex(write.offset), hex(write.value)});
      }
      append_section(out, "Device configuration writes", table);
      return;
    }
    case InfoSection::Profile: {
      TextTable table{.columns = {{"tile", Align::Right}, {"steps", Align::Right}}, .rows = {}};
      for (const auto& plan : application.profile_tiles) {
        table.rows.push_back({decimal(plan.physical_tile), decimal(plan.steps.size())});
      }
      append_section(out, "Profile plans", table);
      return;
    }
    case InfoSection::Debug: {
      TextTable symbols{.columns = {{"name", Align::Left}, {"address", Align::Left}}, .rows = {}};
      for (const auto& symbol : application.debug_symbols) {
        symbols.rows.push_back({std::string(symbol.name), hex(symbol.address)});
      }
      append_section(out, "Debug symbols", symbols);
      TextTable regions{
          .columns = {{"tile", Align::Left}, {"address", Align::Left}, {"size", Align::Right}, {"name", Align::Left}},
          .rows = {}};
      for (const auto& region : application.debug_regions) {
        // A region not bound to one tile is shown as "any"; the JSON writes its raw number
        // instead.
        regions.rows.push_back({region.physical_tile == zor::NO_PHYSICAL_TILE ? "any" : decimal(region.physical_tile),
                                hex(region.address), decimal(region.size), std::string(region.name)});
      }
      append_section(out, "Debug regions", regions);
      return;
    }
  }
}

// One section of `application` as the key or keys it has in the JSON object.
template <zor::Storage S>
void write_section_json(InfoSection section, const zor::BasicApplication<S>& application, zor::JsonWriter& json) {
  // These helpers write a key and then its value, so they must be called while a JSON object is
  // open.
  const auto field = [&](std::string_view key, std::uint64_t value) {
    json.key(key);
    json.number(value);
  };
  const auto text_field = [&](std::string_view key, std::string_view value) {
    json.key(key);
    json.text(value);
  };
  const auto numbers = [&](std::string_view key, const auto& values) {
    json.key(key);
    json.begin_array();
    for (const auto value : values) {
      json.number(value);
    }
    json.end_array();
  };
  // A list of records, each an object written by `write`.
  const auto records = [&](std::string_view key, const auto& list, const auto& write) {
    json.key(key);
    json.begin_array();
    for (const auto& record : list) {
      json.begin_object();
      write(record);
      json.end_object();
    }
    json.end_array();
  };

  // Each case writes its own key or keys into the object already opened by
  // write_package_info_json.
  switch (section) {
    case InfoSection::Header: {
      json.key("header");
      json.begin_object();
      text_field("compiler_version", application.compiler_version);
      field("schema_version", zor::PACKAGE_SCHEMA_VERSION);
      text_field("target", zor::PACKAGE_TARGET);
      // The JSON gives the memory window as a base and a size; the text also shows its end.
      field("tile_memory_base", zor::TILE_MEMORY_BASE);
      field("tile_memory_size", zor::TILE_MEMORY_SIZE);
      json.end_object();
      return;
    }
    case InfoSection::Tiles: {
      records("tiles", application.tiles, [&](const zor::BasicTileImage<S>& tile) {
        const auto figures = tile_figures(tile);
        field("physical_tile", tile.physical_tile);
        field("entry_point", tile.entry_point);
        field("command_address", tile.command_address);
        field("diagnostic_address", tile.diagnostic_address);
        field("segments", tile.segments.size());
        field("data_bytes", figures.data_bytes);
        field("memory_bytes", figures.memory_bytes);
        json.key("address_range");
        if (figures.address_range) {
          json.begin_object();
          field("start", figures.address_range->start);
          field("end", figures.address_range->end);
          json.end_object();
        } else {
          json.null();
        }
      });
      return;
    }
    case InfoSection::Segments: {
      json.key("segments");
      json.begin_array();
      for (const auto& tile : application.tiles) {
        for (const auto& segment : tile.segments) {
          json.begin_object();
          field("physical_tile", tile.physical_tile);
          field("address", segment.address);
          // The end is widened to 64 bits just as in the text table.
          field("end", std::uint64_t{segment.address} + segment.memory_size);
          field("memory_size", segment.memory_size);
          field("data_bytes", segment.data.size());
          field("flags", segment.flags);
          json.end_object();
        }
      }
      json.end_array();
      return;
    }
    case InfoSection::Bindings: {
      json.key("bindings");
      json.begin_array();
      for_each_binding(application, [&](std::string_view kind, const zor::BasicBinding<S>& binding) {
        json.begin_object();
        text_field("kind", kind);
        text_field("name", binding.name);
        // An empty dtype is written as an empty string here, not as "-".
        text_field("dtype", binding.dtype);
        numbers("shape", binding.shape);
        field("slices", binding.slices.size());
        field("bytes", zor::binding_size(binding));
        json.end_object();
      });
      json.end_array();
      return;
    }
    case InfoSection::Host: {
      const auto& exchange = application.host_exchange;
      json.key("host_exchange");
      json.begin_object();
      field("startup_mark", exchange.startup_mark);
      field("command_page", exchange.command_page);
      field("command_offset", exchange.command_offset);
      records("pages", exchange.pages, [&](const zor::HostPage& page) {
        field("index", page.index);
        field("size", page.size);
      });
      numbers("attach_order", exchange.attach_order);
      records("calls", exchange.calls, [&](const zor::BasicHostCall<S>& call) {
        text_field("name", call.name);
        field("command", call.command);
        field("phases", call.phases);
        field("invocations", call.invocations);
        field("input_slices", call.inputs.size());
        field("output_slices", call.outputs.size());
        field("input_bytes", host_bytes(call.inputs));
        field("output_bytes", host_bytes(call.outputs));
        field("input_batches", call.input_batch_ends.size());
        field("output_batches", call.output_batch_ends.size());
      });
      json.end_object();
      return;
    }
    case InfoSection::EntryPoints: {
      records("entry_points", application.entry_points, [&](const zor::BasicEntryPoint<S>& entry) {
        text_field("name", entry.name);
        field("command", entry.command);
        field("external_syncs", entry.external_syncs);
      });
      return;
    }
    case InfoSection::Config: {
      records("device_config_writes", application.device_config_writes, [&](const zor::DeviceConfigWrite& write) {
        field("offset", write.offset);
        field("value", write.value);
      });
      return;
    }
    case InfoSection::Profile: {
      records("profile_plans", application.profile_tiles, [&](const zor::BasicTileProfilePlan<S>& plan) {
        field("physical_tile", plan.physical_tile);
        field("steps", plan.steps.size());
      });
      return;
    }
    case InfoSection::Debug: {
      records("debug_symbols", application.debug_symbols, [&](const zor::BasicDebugSymbol<S>& symbol) {
        text_field("name", symbol.name);
        field("address", symbol.address);
      });
      records("debug_regions", application.debug_regions, [&](const zor::BasicDebugRegion<S>& region) {
        // NO_PHYSICAL_TILE is written as its number here; the text shows it as "any".
        field("physical_tile", region.physical_tile);
        field("address", region.address);
        field("size", region.size);
        text_field("name", region.name);
      });
      return;
    }
  }
}

}  // namespace

template <zor::Storage S>
zor::BasicApplication<S> tile_part(const zor::BasicApplication<S>& application, std::uint32_t tile) {
  // Only the compiler version is copied. The host exchange, entry points and configuration writes
  // stay default-constructed in the part.
  zor::BasicApplication<S> part;
  part.compiler_version = application.compiler_version;
  // This searches part.tiles, so it gives the right answer only after those tiles have been copied
  // in below. The subtraction runs only after address >= segment.address, so it cannot wrap. For
  // example, 0x4c010 against a segment at 0x4c000 of size 0x20 gives 0x10 < 0x20, which is inside.
  const auto in_segment = [&](std::uint32_t address) {
    return std::ranges::any_of(part.tiles, [&](const zor::BasicTileImage<S>& image) {
      return std::ranges::any_of(image.segments, [&](const zor::BasicSegment<S>& segment) {
        return address >= segment.address && address - segment.address < segment.memory_size;
      });
    });
  };
  // Every image with this tile number is kept, not just the first.
  std::ranges::copy_if(application.tiles, std::back_inserter(part.tiles),
                       [&](const auto& image) { return image.physical_tile == tile; });
  // Each binding keeps only its slices on this tile; a binding left with no slices is dropped
  // altogether.
  const auto own_slices = [&](const auto& bindings, auto& into) {
    for (const auto& binding : bindings) {
      auto kept = binding;
      std::erase_if(kept.slices, [&](const zor::RegionSlice& slice) { return slice.tile != tile; });
      if (!kept.slices.empty()) {
        into.push_back(std::move(kept));
      }
    }
  };
  own_slices(application.inputs, part.inputs);
  own_slices(application.outputs, part.outputs);
  own_slices(application.weights, part.weights);
  std::ranges::copy_if(application.profile_tiles, std::back_inserter(part.profile_tiles),
                       [&](const auto& plan) { return plan.physical_tile == tile; });
  // Symbols carry no tile, so one is kept when its address falls inside a segment of this tile.
  std::ranges::copy_if(application.debug_symbols, std::back_inserter(part.debug_symbols),
                       [&](const auto& symbol) { return in_segment(symbol.address); });
  // Regions of this tile are kept, together with those marked for any tile.
  std::ranges::copy_if(application.debug_regions, std::back_inserter(part.debug_regions), [&](const auto& region) {
    return region.physical_tile == tile || region.physical_tile == zor::NO_PHYSICAL_TILE;
  });
  return part;
}

// Named sections are shown as given. When none are named, each INFO_SECTIONS entry flagged
// of_a_tile (for one tile) or by_default (otherwise) is used.
InfoSections sections_to_show(const InfoSections& named, bool one_tile) noexcept {
  if (!named.empty()) {
    return named;
  }
  InfoSections shown;
  for (const auto& spec : INFO_SECTIONS) {
    if (one_tile ? spec.of_a_tile : spec.by_default) {
      shown.insert(spec.section);
    }
  }
  return shown;
}

template <zor::Storage S>
std::string package_info_text(const zor::BasicApplication<S>& application, const InfoSections& sections) {
  std::string out;
  for (const auto& spec : INFO_SECTIONS) {
    if (sections.contains(spec.section)) {
      append_section_text(out, spec.section, application);
    }
  }
  return out;
}

template <zor::Storage S>
void write_package_info_json(const zor::BasicApplication<S>& application, const InfoSections& sections,
                             const std::string& file, zor::JsonWriter& json) {
  json.begin_object();
  // The "file" key is written only when a name is given.
  if (!file.empty()) {
    json.key("file");
    json.text(file);
  }
  for (const auto& spec : INFO_SECTIONS) {
    if (sections.contains(spec.section)) {
      write_section_json(spec.section, application, json);
    }
  }
  json.end_object();
}

// These are explicit instantiations for both storage kinds, so the templates can stay defined in
// this file.
template zor::Application tile_part(const zor::Application&, std::uint32_t);
template zor::ApplicationView tile_part(const zor::ApplicationView&, std::uint32_t);
template std::string package_info_text(const zor::Application&, const InfoSections&);
template std::string package_info_text(const zor::ApplicationView&, const InfoSections&);
template void write_package_info_json(const zor::Application&, const InfoSections&, const std::string&,
                                      zor::JsonWriter&);
template void write_package_info_json(const zor::ApplicationView&, const InfoSections&, const std::string&,
                                      zor::JsonWriter&);

}  // namespace zorpkg

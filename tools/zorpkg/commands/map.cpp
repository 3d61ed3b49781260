/*
 * Implements the map command, which shows how each tile's memory is filled, using the per-tile use
 * and ranges that zor::memory_map computes. run can cut that list down to one tile with --tile and
 * can write an HTML page through memory_page. It then prints one of three outputs: JSON built with
 * write_tile_json, one tile's address-ordered table from tile_text, or summary_text's view across
 * all tiles. When the HTML page goes to standard output, nothing else is printed, so the page is
 * not mixed with other text. The options are filled in define and read only in check and run.
 */
#include "command.hpp"
#include "commands/show_package.hpp"
#include "lookup.hpp"
#include "memory_page.hpp"
#include "number_option.hpp"
#include "terminal_text.hpp"
#include "text_table.hpp"

#include <zor/package/json.hpp>
#include <zor/package/memory_map.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorpkg {
namespace {

// top defaults to 10 rows per summary table; its help text gives 0 as all rows. An empty html
// means no page is written.
struct MapOptions {
  std::string package;
  std::optional<std::uint32_t> tile;
  std::size_t top = 10;
  bool json = false;
  std::string html;
};

// The kinds that use memory, as the summary's columns show them.
constexpr std::array USING_KINDS{zor::MemoryKind::Data,   zor::MemoryKind::ZeroFill, zor::MemoryKind::Input,
                                 zor::MemoryKind::Output, zor::MemoryKind::Weight,   zor::MemoryKind::Region,
                                 zor::MemoryKind::Symbol};

// Gives a share between 0 and 1 of one tile's memory; a tile using half of TILE_MEMORY_SIZE gives
// 0.5.
double used_share(const zor::TileMemoryUse& use) { return double(use.used) / zor::TILE_MEMORY_SIZE; }

std::string hex(std::uint32_t address) { return fmt::format("{:#x}", address); }

std::string kind_bytes(const zor::TileMemoryUse& use, zor::MemoryKind kind) {
  // kind_bytes is indexed by the enum's numeric value; at() throws rather than reading past the
  // array.
  return grouped(use.kind_bytes.at(static_cast<std::size_t>(kind)));
}

// What the range is, for a person: the segment's number, the binding's name
// and slice, the region's or symbol's name; nothing for a gap.
std::string range_name(const zor::MemoryRange& range) {
  // Each kind of range has its own naming. Free gaps fall through to an empty name.
  switch (range.kind) {
    case zor::MemoryKind::Data:
    case zor::MemoryKind::ZeroFill:
      return fmt::format("segment {}", range.record);
    case zor::MemoryKind::Input:
    case zor::MemoryKind::Output:
    case zor::MemoryKind::Weight:
      return fmt::format("{} (slice {})", printable(range.name), range.slice);
    case zor::MemoryKind::Region:
    case zor::MemoryKind::Symbol:
      return printable(range.name);
    case zor::MemoryKind::Free:
      break;
  }
  return {};
}

std::string summary_text(const std::vector<zor::TileMemoryMap>& tiles, std::size_t top) {
  // Summed in 64 bits so that many tiles' byte counts cannot overflow 32 bits.
  std::uint64_t used = 0;
  std::uint32_t largest = 0;
  for (const auto& tile : tiles) {
    used += tile.use.used;
    largest = std::max(largest, tile.use.largest_free_block);
  }
  // The total memory of all tiles together. With no tiles it is 0, which the percent below guards
  // against dividing by.
  const std::uint64_t window = std::uint64_t{zor::TILE_MEMORY_SIZE} * tiles.size();
  std::string out = fmt::format("Memory of {} tile{}: window {}..{}, {} bytes each\n", grouped(tiles.size()),
                                tiles.size() == 1 ? "" : "s",
                                hex(zor::TILE_MEMORY_BASE), hex(zor::TILE_MEMORY_END), grouped(zor::TILE_MEMORY_SIZE));
  out += fmt::format("  used {} of {} bytes ({}); largest free block of any tile {} bytes\n", grouped(used),
                     grouped(window), percent(window == 0 ? 0.0 : double(used) / double(window)), grouped(largest));

  constexpr std::size_t buckets = 10;
  std::array<std::size_t, buckets> counts{};
  for (const auto& tile : tiles) {
    // The bucket is the share times 10, rounded down and clamped to 9. A share of 0.37 goes to
    // bucket 3 ("30-40 %"), and a full tile (1.0 gives 10) goes to bucket 9 ("90-100 %").
    ++counts[std::min(buckets - 1, static_cast<std::size_t>(used_share(tile.use) * buckets))];
  }
  TextTable distribution{.columns = {{"used", Align::Left}, {"tiles", Align::Right}}, .rows = {}};
  for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
    distribution.rows.push_back({fmt::format("{}-{} %", bucket * 10, bucket * 10 + 10), grouped(counts[bucket])});
  }
  out += "\nTiles by share of memory used\n";
  distribution.render_to(out);

  // The sorts below reorder pointers rather than copying tile maps; the pointers stay valid
  // because tiles is not changed here.
  std::vector<const zor::TileMemoryMap*> order;
  for (const auto& tile : tiles) {
    order.push_back(&tile);
  }
  // Fullest first. The sort is stable, so tiles that use the same amount keep memory_map's order.
  std::ranges::stable_sort(order, std::greater<>(), [](const auto* tile) { return tile->use.used; });
  TextTable fullest{.columns = {{"tile", Align::Right},
                                {"used", Align::Right},
                                {"used %", Align::Right},
                                {"free", Align::Right},
                                {"largest free", Align::Right}},
                    .rows = {}};
  for (const auto kind : USING_KINDS) {
    fullest.columns.push_back({std::string(zor::memory_kind_name(kind)), Align::Right});
  }
  // Limits the table to at most top tiles, using first_rows.
  for (const auto* tile : first_rows(order, top)) {
    std::vector<std::string> row{grouped(tile->physical_tile), grouped(tile->use.used), percent(used_share(tile->use)),
                                 grouped(tile->use.free), grouped(tile->use.largest_free_block)};
    for (const auto kind : USING_KINDS) {
      row.push_back(kind_bytes(tile->use, kind));
    }
    fullest.rows.push_back(std::move(row));
  }
  out += "\n" + table_title("Fullest tiles", first_rows(order, top).size(), order.size(), "bytes used");
  fullest.render_to(out);

  // Re-sorted ascending by largest free block. Because the sort is stable, tiles with equal blocks
  // keep the fullest-first order from the sort above.
  std::ranges::stable_sort(order, {}, [](const auto* tile) { return tile->use.largest_free_block; });
  TextTable tightest{.columns = {{"tile", Align::Right},
                                 {"largest free", Align::Right},
                                 {"at", Align::Left},
                                 {"free", Align::Right},
                                 {"used %", Align::Right}},
                     .rows = {}};
  for (const auto* tile : first_rows(order, top)) {
    tightest.rows.push_back({grouped(tile->physical_tile), grouped(tile->use.largest_free_block),
                             tile->use.largest_free_block == 0 ? "-" : hex(tile->use.largest_free_start),
                             grouped(tile->use.free), percent(used_share(tile->use))});
  }
  out += "\n" +
         table_title("Smallest largest free blocks", first_rows(order, top).size(), order.size(), "largest free block");
  tightest.render_to(out);
  return out;
}

// One tile's ranges in address order. A range that starts inside an earlier
// one (a slice across segments, a region over segments) names the one it
// lies over: the earlier range that reaches furthest.
std::string tile_text(const zor::TileMemoryMap& tile) {
  const auto& use = tile.use;
  std::string out = fmt::format("Tile {}: {} bytes used, {} free ({} used); largest free block {} bytes", tile.physical_tile,
                                grouped(use.used), grouped(use.free), percent(used_share(use)),
                                grouped(use.largest_free_block));
  out += use.largest_free_block == 0 ? "\n" : fmt::format(" at {}\n", hex(use.largest_free_start));
  std::vector<std::string> shares;
  for (const auto kind : USING_KINDS) {
    shares.push_back(fmt::format("{} {}", zor::memory_kind_name(kind), kind_bytes(use, kind)));
  }
  out += fmt::format("  {}\n\n", fmt::join(shares, ", "));
  TextTable table{.columns = {{"start", Align::Left},
                              {"end", Align::Left},
                              {"size", Align::Right},
                              {"kind", Align::Left},
                              {"name", Align::Left},
                              {"over", Align::Left}},
                  .rows = {}};
  const zor::MemoryRange* reaching = nullptr;  // the range seen so far that ends last
  for (const auto& range : tile.ranges) {
    // Marks a used range that starts before an earlier range ends. A segment spanning 0x100..0x200
    // followed by a slice at 0x180 shows that segment in the "over" column. Free gaps are never
    // marked.
    const bool over = reaching != nullptr && reaching->end > range.start && range.kind != zor::MemoryKind::Free;
    table.rows.push_back({hex(range.start), hex(range.end), grouped(range.end - range.start),
                          std::string(zor::memory_kind_name(range.kind)), range_name(range),
                          over ? fmt::format("{} {}", zor::memory_kind_name(reaching->kind), range_name(*reaching))
                               : std::string()});
    // Only a used range that ends later than the current one replaces it, so a short range nested
    // inside a longer one does not hide the longer one from later ranges.
    if (range.kind != zor::MemoryKind::Free && (reaching == nullptr || range.end > reaching->end)) {
      reaching = &range;
    }
  }
  table.render_to(out);
  return out;
}

void write_tile_json(const zor::TileMemoryMap& tile, zor::JsonWriter& json) {
  json.begin_object();
  json.key("physical_tile");
  json.number(tile.physical_tile);
  // The four scalar use fields are written with the same key-and-number pattern.
  for (const auto& [key, value] : {std::pair{"used", tile.use.used}, std::pair{"free", tile.use.free},
                                   std::pair{"largest_free_block", tile.use.largest_free_block},
                                   std::pair{"largest_free_start", tile.use.largest_free_start}}) {
    json.key(key);
    json.number(value);
  }
  json.key("kind_bytes");
  json.begin_object();
  // Unlike the text view, the JSON lists every kind, Free included, keyed by its name.
  for (std::size_t kind = 0; kind < zor::MEMORY_KIND_COUNT; ++kind) {
    json.key(zor::memory_kind_name(static_cast<zor::MemoryKind>(kind)));
    json.number(tile.use.kind_bytes.at(kind));
  }
  json.end_object();
  json.key("ranges");
  json.begin_array();
  for (const auto& range : tile.ranges) {
    json.begin_object();
    json.key("start");
    json.number(range.start);
    json.key("end");
    json.number(range.end);
    json.key("kind");
    json.plain_text(zor::memory_kind_name(range.kind));
    json.key("record");
    // record and slice are written for every range, including kinds whose text name does not use
    // them.
    json.number(range.record);
    json.key("slice");
    json.number(range.slice);
    json.key("name");
    json.text(range.name);
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

class MapCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Show what fills each tile's memory: a summary across tiles (the share of memory used, the fullest tiles, "
        "the smallest largest free blocks), or with --tile one tile's ranges in address order: segment data and "
        "zero fill, binding slices, debug regions and symbols, and the free gaps. A package that breaks a package "
        "rule is shown, then reported");
    command.add_option("PACKAGE", options_.package, "Package file")->required();
    tile_option_ = add_address_option(command, "--tile", tile_, "Show this physical tile's ranges (decimal or hex)",
                                      "TILE");
    add_unsigned_option(command, "--top", options_.top, "Rows of each table of the summary, 0 for all")
        ->capture_default_str();
    command.add_flag("--json", options_.json,
                     "Print JSON: every tile (or the one of --tile) with its use and all its ranges");
    command.add_option("--html", options_.html,
                       "Also write a self-contained page of every tile: a grid coloured by use, each tile's map on a "
                       "click, a search for a binding, region or symbol (- for standard output, then nothing else is "
                       "printed)")
        ->type_name("FILE");
  }

  void check() const override {
    // Declares the package as input and, as outputs, standard output when --json is given plus the
    // --html target, with an empty string where there is no output.
    check_standard_streams({options_.package}, {options_.json ? std::string(STANDARD_STREAM) : std::string(),
                                                options_.html});
  }

  int run() override {
    // As in info, count() tells an explicit --tile 0 from no option.
    if (tile_option_->count() > 0) {
      options_.tile = tile_;
    }
    return report(show_then_validate(options_.package, [&](const zor::ApplicationView& application) {
      auto map = zor::memory_map(application);
      if (!map) {
        // A failing memory map ends the run with that error; nothing is printed.
        return zor::Result<void>(std::unexpect, std::move(map.error()));
      }
      std::vector<zor::TileMemoryMap> shown = std::move(*map);
      if (options_.tile) {
        // Keeps only the tiles with the requested number. If none is left, no_tile_error names the
        // nearest tile the package has.
        std::erase_if(shown, [&](const auto& tile) { return tile.physical_tile != *options_.tile; });
        if (shown.empty()) {
          return zor::Result<void>(std::unexpect, no_tile_error(options_.package, application, *options_.tile));
        }
        shown.resize(1);  // the first tile of the number, as the other commands take it
      }
      if (!options_.html.empty()) {
        // The page covers the tiles kept in shown and is written before any JSON or text. A failed
        // save stops the run.
        if (auto saved = save_output(options_.html, memory_page(shown, input_name(options_.package))); !saved) {
          return saved;
        }
        // A page written to standard output ends the run, so no JSON or text follows it.
        if (options_.html == STANDARD_STREAM) {
          return zor::Result<void>();
        }
      }
      // JSON replaces the text output; the run returns without printing tables.
      if (options_.json) {
        return export_json(std::string(STANDARD_STREAM), [&](zor::ByteSink& sink) {
          zor::JsonWriter json(sink);
          json.begin_object();
          json.key("file");
          json.text(input_name(options_.package));
          json.key("memory_base");
          json.number(zor::TILE_MEMORY_BASE);
          json.key("memory_size");
          json.number(zor::TILE_MEMORY_SIZE);
          json.key("tiles");
          json.begin_array();
          for (const auto& tile : shown) {
            write_tile_json(tile, json);
          }
          json.end_array();
          json.end_object();
          return json.finish();
        });
      }
      // front() is valid here because an empty result after filtering has already returned an
      // error.
      return print(options_.tile ? tile_text(shown.front()) : summary_text(shown, options_.top));
    }));
  }

 private:
  MapOptions options_;
  std::uint32_t tile_ = 0;
  // Set in define and read in run, so define must run first.
  CLI::Option* tile_option_ = nullptr;
};

}  // namespace

// Each call returns a fresh command with default options.
std::unique_ptr<Command> make_map_command() { return std::make_unique<MapCommand>(); }

}  // namespace zorpkg

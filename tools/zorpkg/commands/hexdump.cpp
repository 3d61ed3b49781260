#include "color.hpp"
#include "command.hpp"
#include "error_lines.hpp"
#include "number_option.hpp"

#include <zor/package/layout.hpp>
#include <zor/package/package_view.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zorpkg {
namespace {

constexpr std::size_t BYTES_PER_LINE = 16;
// Memory is read and printed in pieces of this many lines.
constexpr std::size_t LINES_PER_PIECE = 4096;

struct HexdumpOptions {
  std::string package;
  std::uint32_t tile = 0;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  bool all_lines = false;
  bool symbols = false;
};

// Marks in `covered` the bytes of [start, start + covered.size()) that lie
// in a segment of `tile`, in its data or the zeroed rest of its memory.
void mark_covered(const zor::TileImageView& tile, std::uint64_t start, std::span<bool> covered) {
  std::ranges::fill(covered, false);
  const std::uint64_t end = start + covered.size();
  for (const zor::SegmentView& segment : tile.segments) {
    const std::uint64_t from = std::max<std::uint64_t>(start, segment.address);
    const std::uint64_t to = std::min(end, std::uint64_t{segment.address} + segment.memory_size);
    if (from < to) {
      std::fill(covered.begin() + static_cast<std::ptrdiff_t>(from - start),
                covered.begin() + static_cast<std::ptrdiff_t>(to - start), true);
    }
  }
}

// One line of the dump after its address: the sixteen bytes in pairs of hex
// digits, then the printable ones as characters (others as "."). A byte that
// no segment covers shows as "--" and as a blank.
std::string line_body(std::span<const std::uint8_t> bytes, std::span<const bool> covered) {
  std::string hex;
  std::string text;
  for (std::size_t i = 0; i < BYTES_PER_LINE; ++i) {
    if (i > 0 && i % 2 == 0) {
      hex += ' ';
    }
    if (i >= bytes.size()) {
      hex += "  ";
    } else if (!covered[i]) {
      hex += "--";
      text += ' ';
    } else {
      hex += fmt::format("{:02x}", bytes[i]);
      text += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
    }
  }
  return fmt::format("{}  {}", hex, text);
}

// Writes the lines of the dump, squeezing each run of lines that repeat the
// one before into one "*" line, as hex dumps do; the last line is always
// shown, so that the end of the range is seen, and so is a line where a
// symbol starts.
class LineWriter {
 public:
  explicit LineWriter(bool squeeze) : squeeze_(squeeze) {}

  // The line at `address`; `last` for the range's last line, `labels` the
  // symbol lines to put before it.
  void add(std::uint64_t address, std::string body, const std::string& labels, bool last, std::string& out) {
    if (squeeze_ && !last && labels.empty() && shown_any_ && body == previous_) {
      if (!squeezed_) {
        out += "*\n";
        squeezed_ = true;
      }
      return;
    }
    out += labels;
    out += fmt::format("{:08x}: {}\n", address, body);
    previous_ = std::move(body);
    shown_any_ = true;
    squeezed_ = false;
  }

 private:
  bool squeeze_;
  bool shown_any_ = false;
  bool squeezed_ = false;
  std::string previous_;
};

// Lines "ADDRESS <NAME>:" for the debug symbols that start in [start, end),
// by address.
std::vector<std::pair<std::uint32_t, std::string>> symbols_in(const zor::ApplicationView& application,
                                                              std::uint64_t start, std::uint64_t end) {
  std::vector<std::pair<std::uint32_t, std::string>> found;
  for (const auto& symbol : application.debug_symbols) {
    if (symbol.address >= start && symbol.address < end) {
      found.emplace_back(symbol.address,
                         text_line(fmt::format("{:08x} <{}>:", symbol.address, std::string_view(symbol.name))));
    }
  }
  std::ranges::stable_sort(found, {}, &std::pair<std::uint32_t, std::string>::first);
  return found;
}

// Warnings, on standard error, for the segments of `tile` that overlap
// within [start, end): which bytes show there depends on the order they are
// laid down in.
void warn_overlaps(const std::string& package, const zor::TileImageView& tile, std::uint64_t start,
                   std::uint64_t end) {
  struct Placed {
    std::uint64_t from;
    std::uint64_t to;
    std::size_t segment;
  };
  std::vector<Placed> placed;
  for (std::size_t position = 0; position < tile.segments.size(); ++position) {
    const auto& segment = tile.segments[position];
    const std::uint64_t to = std::uint64_t{segment.address} + segment.memory_size;
    if (segment.memory_size > 0 && segment.address < end && to > start) {
      placed.push_back({segment.address, to, position});
    }
  }
  std::ranges::sort(placed, {}, [](const Placed& p) { return std::pair(p.from, p.to); });
  std::string text;
  for (std::size_t position = 1; position < placed.size(); ++position) {
    const auto& a = placed[position - 1];
    const auto& b = placed[position];
    if (a.to > b.from) {
      text += labelled_line(
          "zorpkg: ", warning_label(),
          fmt::format(
          "{}: segments {} and {} of tile {} overlap at 0x{:x}..0x{:x}; the bytes shown there are "
          "one segment's",
          input_name(package), std::min(a.segment, b.segment), std::max(a.segment, b.segment), tile.physical_tile,
          std::max(start, b.from), std::min({end, a.to, b.to})));
    }
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
}

class HexdumpCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Print a range of one tile's initial memory, sixteen bytes a line: the tile address, the bytes in pairs of "
        "hex digits, then the printable ones as characters; bytes that no segment covers show as --. Lines that "
        "repeat the one before show as one \"*\" line. Without --address and --size, the tile's whole image, when it "
        "spans no more than the tile memory's size; a range that starts in the tile memory window is cut at its end");
    command.add_option("PACKAGE", options_.package, "Package file")->required();
    add_address_option(command, "--tile", options_.tile, "Physical tile number, in decimal or hex (0x10)", "TILE")
        ->required();
    address_ = add_address_option(command, "--address", options_.address,
                                  "First address to show, in hex (0x4c000) or decimal (default: the lowest segment "
                                  "address)");
    size_ = add_address_option(command, "--size", options_.size,
                               "Bytes to show, in hex or decimal (default: up to the image's end, when that is no "
                               "more than the tile memory's size)",
                               "BYTES");
    command.add_flag("-v,--no-squeeze", options_.all_lines, "Show every line, also those that repeat the one before");
    command.add_flag("--symbols", options_.symbols, "Show a line \"ADDRESS <NAME>:\" where a debug symbol starts");
  }

  int run() override { return report(dump()); }

 private:
  // The package is looked at where it lies, without the package rules: the
  // bytes shown are read through the same bounds checks for any package.
  [[nodiscard]] zor::Result<void> dump() const {
    return with_package_view(options_.package, zor::PackageRules::NotApplied,
                             [&](const zor::PackageView& view) { return dump_from(view.application()); });
  }

  [[nodiscard]] zor::Result<void> dump_from(const zor::ApplicationView& application) const {
    const auto tile = std::ranges::find(application.tiles, options_.tile, &zor::TileImageView::physical_tile);
    if (tile == application.tiles.end()) {
      return std::unexpected(zor::PackageError::invalid(fmt::format("unknown tile {}", options_.tile))
                                 .in_file(input_name(options_.package)));
    }
    const auto range = dumped_range(*tile);
    if (!range) {
      return std::unexpected(zor::PackageError(range.error()).in_file(input_name(options_.package)));
    }
    const auto [start, size] = *range;
    const auto memory = zor::InitialMemoryView::index(*tile);
    if (!memory) {
      return zor::forward_error(memory);
    }
    warn_overlaps(options_.package, *tile, start, start + size);
    const auto symbols = options_.symbols ? symbols_in(application, start, start + size)
                                          : std::vector<std::pair<std::uint32_t, std::string>>{};
    return export_to(std::string(STANDARD_STREAM), [&](zor::ByteSink& out) -> zor::Result<void> {
      constexpr std::size_t piece = BYTES_PER_LINE * LINES_PER_PIECE;
      std::vector<std::uint8_t> bytes(piece);
      const auto covered = std::make_unique<bool[]>(piece);
      LineWriter lines(!options_.all_lines);
      auto symbol = symbols.begin();
      for (std::uint64_t offset = 0; offset < size; offset += piece) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - offset));
        memory->copy(static_cast<std::uint32_t>(start + offset), std::span(bytes).first(length));
        mark_covered(*tile, start + offset, std::span(covered.get(), length));
        std::string text;
        for (std::size_t line = 0; line < length; line += BYTES_PER_LINE) {
          const auto count = std::min(BYTES_PER_LINE, length - line);
          const std::uint64_t address = start + offset + line;
          std::string labels;
          for (; symbol != symbols.end() && symbol->first < address + count; ++symbol) {
            labels += symbol->second;
          }
          lines.add(address, line_body(std::span(bytes).subspan(line, count), std::span(covered.get() + line, count)),
                    labels, offset + line + count == size, text);
        }
        if (auto written = out.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); !written) {
          return written;
        }
      }
      return {};
    });
  }

  // The first address and the number of bytes to show. The default range
  // of a package that breaks the rules can span gigabytes (a segment far
  // from the others), so without --size it may span no more than tile
  // memory does.
  [[nodiscard]] zor::Result<std::pair<std::uint64_t, std::uint64_t>> dumped_range(
      const zor::TileImageView& tile) const {
    const auto image = zor::image_span(tile).value_or(zor::ImageSpan{});
    if (tile.segments.empty() && (address_->count() == 0 || size_->count() == 0)) {
      return std::unexpected(
          zor::PackageError::invalid(fmt::format("tile {} has no segments; give --address and --size", options_.tile)));
    }
    const std::uint64_t start = address_->count() > 0 ? options_.address : image.start;
    const std::uint64_t size = size_->count() > 0 ? options_.size : image.end > start ? image.end - start : 0;
    if (size_->count() == 0 && size > zor::TILE_MEMORY_SIZE) {
      return std::unexpected(zor::PackageError::invalid(
          fmt::format("tile {}: 0x{:x}..0x{:x} is 0x{:x} bytes, more than the 0x{:x} bytes of tile memory; give "
                      "--address and --size for the range to show",
                      options_.tile, start, start + size, size, zor::TILE_MEMORY_SIZE)));
    }
    if (start + size > std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1) {
      return std::unexpected(zor::PackageError::invalid(
          fmt::format("0x{:x} + 0x{:x} bytes reaches beyond 32-bit tile addresses", start, size)));
    }
    // Memory beyond the window is no tile's. A range asked for wholly
    // outside it is shown as asked: only a package that breaks the rules
    // has memory there, and that is what is being looked at.
    if (start >= zor::TILE_MEMORY_BASE && start < zor::TILE_MEMORY_END && start + size > zor::TILE_MEMORY_END) {
      const std::string note = labelled_line(
          "zorpkg: ", note_label(),
          fmt::format("0x{:x}..0x{:x} reaches past the tile memory window 0x{:x}..0x{:x}; shown up to 0x{:x}", start,
                      start + size, zor::TILE_MEMORY_BASE, zor::TILE_MEMORY_END, zor::TILE_MEMORY_END));
      std::fwrite(note.data(), 1, note.size(), stderr);
      return std::pair{start, std::uint64_t{zor::TILE_MEMORY_END} - start};
    }
    return std::pair{start, size};
  }

  HexdumpOptions options_;
  CLI::Option* address_ = nullptr;
  CLI::Option* size_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> make_hexdump_command() { return std::make_unique<HexdumpCommand>(); }

}  // namespace zorpkg

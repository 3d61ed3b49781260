// The initial memory of a tile, indexed by address.
#include <zor/package/layout.hpp>

#include "base/failure.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <queue>
#include <span>
#include <vector>

namespace zor {

template <Storage S>
Result<InitialMemory<S>> InitialMemory<S>::index(const BasicTileImage<S>& tile) try {
  const auto& segments = tile.segments;
  const auto data_end = [&](std::size_t segment) {
    return std::uint64_t{segments[segment].address} + segments[segment].data.size();
  };
  // The addresses where some segment's data starts or ends cut memory into
  // runs; over each run, the latest listed segment among those covering it
  // is the one seen.
  std::vector<std::size_t> by_address;
  std::vector<std::uint64_t> cuts;
  for (std::size_t segment = 0; segment < segments.size(); ++segment) {
    if (!segments[segment].data.empty()) {
      by_address.push_back(segment);
      cuts.push_back(segments[segment].address);
      cuts.push_back(data_end(segment));
    }
  }
  std::ranges::sort(by_address, {}, [&](std::size_t segment) { return segments[segment].address; });
  std::ranges::sort(cuts);
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  InitialMemory memory;
  // Segments begun so far, the latest listed on top; one that has ended
  // leaves when it reaches the top.
  std::priority_queue<std::size_t> covering;
  auto next = by_address.begin();
  for (std::size_t cut = 0; cut + 1 < cuts.size(); ++cut) {
    const std::uint64_t start = cuts[cut];
    for (; next != by_address.end() && segments[*next].address <= start; ++next) {
      covering.push(*next);
    }
    while (!covering.empty() && data_end(covering.top()) <= start) {
      covering.pop();
    }
    if (!covering.empty()) {
      const auto& segment = segments[covering.top()];
      memory.pieces_.push_back(
          Piece{.start = start, .end = cuts[cut + 1], .data = segment.data.data() + (start - segment.address)});
    }
  }
  return memory;
} catch (const std::bad_alloc&) {
  return std::unexpected(out_of_memory());
}

template <Storage S>
void InitialMemory<S>::copy(std::uint32_t address, std::span<std::uint8_t> bytes) const noexcept {
  const std::uint64_t start = address;
  const std::uint64_t end = start + bytes.size();
  const auto at = [&](std::uint64_t place) { return bytes.begin() + static_cast<std::ptrdiff_t>(place - start); };
  // Each byte written once: the pieces are sorted and disjoint, and the
  // gaps between them are zero.
  std::uint64_t written = start;
  auto piece = std::ranges::partition_point(pieces_, [&](const Piece& candidate) { return candidate.end <= start; });
  for (; piece != pieces_.end() && piece->start < end; ++piece) {
    const std::uint64_t from = std::max(start, piece->start);
    const std::uint64_t to = std::min(end, piece->end);
    std::fill(at(written), at(from), std::uint8_t{0});
    std::copy(piece->data + (from - piece->start), piece->data + (to - piece->start), at(from));
    written = to;
  }
  std::fill(at(written), bytes.end(), std::uint8_t{0});
}

template class InitialMemory<Owned>;
template class InitialMemory<Borrowed>;

}  // namespace zor

#include "format/message_output.hpp"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace zor {
namespace {

// A package of tile data fills hundreds of megabytes at once, and a first
// touch of each 4 KiB page costs far more than copying into it; huge pages
// take that cost once per 2 MiB. Only capacity this call allocated is
// marked, and only a block so large that the allocator maps it on its own
// (the C library never serves more than 32 MiB from its shared heap), so the
// advice goes away with the block and never reaches other allocations.
void prefer_huge_pages(std::span<std::uint8_t> bytes) {
  constexpr std::size_t own_mapping_bytes = std::size_t{32} << 20;
  constexpr std::uintptr_t page = 4096;
  if (bytes.size() < own_mapping_bytes) {
    return;
  }
  const auto start = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

Result<void> hand_over(StagedMessage& message, ByteSink& output) {
  return message.hand_over([&](std::span<const std::uint8_t> bytes) { return output.write(bytes); });
}

Result<void> hand_over(StagedMessage& message, std::vector<std::uint8_t>& output) {
  const auto former_capacity = output.capacity();
  output.reserve(output.size() + message.framed_size());
  if (output.capacity() != former_capacity) {
    prefer_huge_pages(std::span(output.data() + output.size(), output.capacity() - output.size()));
  }
  return message.hand_over([&](std::span<const std::uint8_t> bytes) -> Result<void> {
    output.insert(output.end(), bytes.begin(), bytes.end());
    return {};
  });
}

}  // namespace zor

#include "message_output.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <span>

namespace zor {
namespace {

void prefer_huge_pages(std::span<std::uint8_t> bytes) {
  constexpr std::uintptr_t page = 4096;
  const auto start = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
  if (end > start + (std::uintptr_t{8} << 20)) {
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
}

}  // namespace

void hand_over(StagedMessage& message, kj::OutputStream& output) {
  message.hand_over([&](std::span<const std::uint8_t> bytes) { output.write(bytes.data(), bytes.size()); });
}

void hand_over(StagedMessage& message, std::vector<std::uint8_t>& output) {
  const auto former_capacity = output.capacity();
  output.reserve(output.size() + message.framed_size());
  if (output.capacity() != former_capacity) {
    prefer_huge_pages(std::span(output.data() + output.size(), output.capacity() - output.size()));
  }
  message.hand_over(
      [&](std::span<const std::uint8_t> bytes) { output.insert(output.end(), bytes.begin(), bytes.end()); });
}

}  // namespace zor

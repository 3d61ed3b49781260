#include "message_output.hpp"

#include <span>

namespace zor {

void hand_over(StagedMessage& message, kj::OutputStream& output) {
  message.hand_over([&](std::span<const std::uint8_t> bytes) { output.write(bytes.data(), bytes.size()); });
}

void hand_over(StagedMessage& message, std::vector<std::uint8_t>& output) {
  output.reserve(output.size() + message.framed_size());
  message.hand_over(
      [&](std::span<const std::uint8_t> bytes) { output.insert(output.end(), bytes.begin(), bytes.end()); });
}

}  // namespace zor

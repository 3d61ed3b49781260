#include "message_output.hpp"

namespace zor {
namespace {

// Unwinds the message layer's serialisation once the sink has failed; the
// sink's error itself is kept by the stream.
struct SinkRefused final : std::exception {
  [[nodiscard]] const char* what() const noexcept override { return "byte sink refused the write"; }
};

}  // namespace

void SinkOutputStream::write(const void* buffer, size_t size) {
  if (failure_) {
    throw SinkRefused();
  }
  auto accepted = sink_.write(std::span(static_cast<const std::uint8_t*>(buffer), size));
  if (!accepted) {
    failure_.emplace(std::move(accepted.error()));
    throw SinkRefused();
  }
}

Result<void> VectorSink::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
}

}  // namespace zor

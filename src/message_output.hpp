// Writing one message into a caller's byte sink.
#pragma once

#include "message_errors.hpp"

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>

#include <capnp/blob.h>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/io.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zor {

// A model text as a message text; std::string keeps the NUL terminator the
// message layer expects after the bytes.
[[nodiscard]] inline capnp::Text::Reader as_text(const std::string& text) noexcept {
  return {text.data(), text.size()};
}

// Fills a message list that was created with as many elements as `records`
// holds: element i from record i, by `fill(element, record)`.
template <class List, class Record, class Fill>
void write_each(List output, const std::vector<Record>& records, Fill&& fill) {
  for (unsigned index = 0; index < output.size(); ++index) {
    fill(output[index], records[index]);
  }
}

// Hands what the message layer serialises to a ByteSink. The sink's first
// error stops serialisation and is kept, so that the writer returns it
// unchanged.
class SinkOutputStream final : public kj::OutputStream {
 public:
  explicit SinkOutputStream(ByteSink& sink) noexcept : sink_(sink) {}
  void write(const void* buffer, size_t size) override;

  // Set once the sink has refused a write.
  [[nodiscard]] std::optional<PackageError>& failure() noexcept { return failure_; }

 private:
  ByteSink& sink_;
  std::optional<PackageError> failure_;
};

// Builds a message whose root `build` fills as a `Root`, then serialises it
// into `output` in the standard unpacked stream framing. A failure of the
// message layer is a Capnp error, a failure of the sink is returned as the
// sink reported it; the sink keeps whatever it had accepted by then. The
// message is dropped before this returns.
template <class Root, class Build>
[[nodiscard]] Result<void> write_message(ByteSink& output, Build&& build) {
  SinkOutputStream stream(output);
  auto written = catching_message_errors([&]() -> Result<void> {
    capnp::MallocMessageBuilder message;
    std::forward<Build>(build)(message.initRoot<Root>());
    capnp::writeMessage(stream, message);
    return {};
  });
  if (stream.failure()) {
    return std::unexpected(std::move(*stream.failure()));
  }
  return written;
}

// A sink that appends to a byte vector.
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}
  [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes) override;

 private:
  std::vector<std::uint8_t>& bytes_;
};

// Appends what `value.write(ByteSink&)` writes to `output`. On failure
// `output` is cut back to its former length, so it never holds part of a
// message.
template <class Writable>
[[nodiscard]] Result<void> append_message(std::vector<std::uint8_t>& output, const Writable& value) {
  const auto former_size = output.size();
  VectorSink sink(output);
  auto written = value.write(sink);
  if (!written) {
    output.resize(former_size);
  }
  return written;
}

}  // namespace zor

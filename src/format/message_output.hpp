// Writing one message into a caller's byte sink.
#pragma once

#include "format/message_errors.hpp"
#include "format/staged_message.hpp"

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>

#include <capnp/blob.h>
#include <kj/io.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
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

// Hands a built message to a sink, piece by piece; the first failure of the
// sink ends the hand-over and is returned unchanged.
[[nodiscard]] Result<void> hand_over(StagedMessage& message, ByteSink& output);

// Appends a built message to a byte vector, which grows at most once, to
// exactly the size needed.
[[nodiscard]] Result<void> hand_over(StagedMessage& message, std::vector<std::uint8_t>& output);

// Builds a message holding `content` whose root `build(root, message)` fills
// as a `Root`, then hands it to `output` in the standard unpacked stream
// framing. A failure of the message layer is a Capnp error; a sink's own
// error is returned unchanged. A sink keeps whatever it had accepted by then;
// a byte vector is cut back to its former length, so it never holds part of
// a message. The message is dropped before
// this returns; data values that `build` staged are borrowed until then.
template <class Root, class Output, class Build>
[[nodiscard]] Result<void> write_message(Output& output, MessageContent content, Build&& build) {
  constexpr bool to_vector = std::is_same_v<Output, std::vector<std::uint8_t>>;
  std::size_t former_size = 0;
  if constexpr (to_vector) {
    former_size = output.size();
  }
  auto written = catching_message_errors([&]() -> Result<void> {
    StagedMessage message(content);
    std::forward<Build>(build)(message.init_root<Root>(), message);
    return hand_over(message, output);
  });
  if constexpr (to_vector) {
    if (!written) {
      output.resize(former_size);
    }
  }
  return written;
}

}  // namespace zor

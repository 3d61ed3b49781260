// Where the library's writers put the bytes they produce.
#pragma once

#include <zor/package/error.hpp>

#include <cstdint>
#include <span>

namespace zor {

// Receives the output of a writer, in order, in pieces of any size. A writer
// calls `write` until it is done or a call fails; it never keeps `bytes` past
// the call, so a sink copies what it needs. An error returned by `write`
// stops the writer, which returns that error unchanged; the sink keeps what it
// accepted before.
class ByteSink {
 public:
  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  virtual ~ByteSink() = default;

  // Takes the next `bytes` of the output.
  [[nodiscard]] virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;

 protected:
  ByteSink(ByteSink&&) = default;
  ByteSink& operator=(ByteSink&&) = default;
};

}  // namespace zor

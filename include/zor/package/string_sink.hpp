// A byte sink that collects what a writer produces in memory, as text.
#pragma once

#include <zor/package/byte_sink.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace zor {

// Appends every piece to one string; fails only by throwing bad_alloc.
class StringSink final : public ByteSink {
 public:
  [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes) override {
    text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  // Everything written so far.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  // Moves it out; the sink is left in a valid but unspecified state.
  [[nodiscard]] std::string take_text() noexcept { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace zor

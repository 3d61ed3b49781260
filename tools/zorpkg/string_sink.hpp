// A byte sink that collects what a writer produces in memory.
#pragma once

#include <zor/package/byte_sink.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace zorpkg {

class StringSink final : public zor::ByteSink {
 public:
  [[nodiscard]] zor::Result<void> write(std::span<const std::uint8_t> bytes) override {
    text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] std::string take_text() noexcept { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace zorpkg

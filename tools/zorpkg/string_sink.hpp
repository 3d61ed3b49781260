// Byte sinks of zorpkg: one that collects what a writer produces in memory,
// and one that passes it straight on to standard output.
#pragma once

#include "files.hpp"

#include <zor/package/byte_sink.hpp>

#include <string>

namespace zorpkg {

class StringSink final : public zor::ByteSink {
 public:
  [[nodiscard]] zor::Result<void> write(std::span<const std::uint8_t> bytes) override {
    text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

class StandardOutputSink final : public zor::ByteSink {
 public:
  [[nodiscard]] zor::Result<void> write(std::span<const std::uint8_t> bytes) override {
    return write_output(std::string(STANDARD_STREAM), bytes);
  }
};

}  // namespace zorpkg

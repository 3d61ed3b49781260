// A stream read in pieces for parsers that take a std::istream.
#include "base/failure.hpp"
#include "io/input_limit.hpp"

#include <zor/package/files.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zor {

// Refills the buffer with one read. Once failure_ is set, every later call returns eof, so the
// stream sees an ordinary end and failure_ keeps the cause.
DescriptorReader::int_type DescriptorReader::underflow() {
  if (failure_) {
    return traits_type::eof();
  }
  // At the limit, one more byte tells whether the input goes on.
  const std::uint64_t remaining = max_bytes_ - std::min(taken_, max_bytes_);
  // Reads at most what the limit leaves, capped by the buffer. With a limit of 100 and 100 taken,
  // it asks for 1 byte; if that byte arrives, taken_ becomes 101 and the read fails.
  const std::size_t wanted =
      remaining == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer_.size()));
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer_.data(), wanted);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    failure_.emplace(os_error(errno).error());
    return traits_type::eof();
  }
  if (got == 0) {
    return traits_type::eof();
  }
  taken_ += static_cast<std::uint64_t>(got);
  if (taken_ > max_bytes_) {
    failure_.emplace(larger_than_limit(FileError::InputTooLarge, std::nullopt, max_bytes_).error());
    return traits_type::eof();
  }
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(buffer_[0]);
}

// Fills an empty buffer, then returns the unread bytes; the span is empty at the end of input or
// after a failure.
std::span<const std::uint8_t> DescriptorReader::peek() {
  if (gptr() == egptr()) {
    underflow();
  }
  return {reinterpret_cast<const std::uint8_t*>(gptr()), static_cast<std::size_t>(egptr() - gptr())};
}

}  // namespace zor

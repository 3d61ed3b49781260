// Output gathered in a bounded buffer, and the end of standard output.
#include "base/failure.hpp"

#include <zor/package/files.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <utility>

namespace zor {
namespace {

// What a BufferedOutput gathers before it writes.
constexpr std::size_t OUTPUT_BUFFER_BYTES = std::size_t{1} << 20U;

}  // namespace

Result<BufferedOutput> BufferedOutput::open(const std::filesystem::path& path) {
  auto file = OutputFile::open(path);
  if (!file) {
    return forward_error(std::move(file));
  }
  return BufferedOutput(std::move(*file), -1);
}

BufferedOutput BufferedOutput::to_descriptor(int fd) noexcept { return BufferedOutput(std::nullopt, fd); }

Result<void> BufferedOutput::write_through(std::span<const std::uint8_t> bytes) {
  return file_ ? file_->write(bytes) : write_descriptor(descriptor_, bytes);
}

Result<void> BufferedOutput::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > OUTPUT_BUFFER_BYTES) {
    if (auto flushed = flush(); !flushed) {
      return flushed;
    }
    if (bytes.size() >= OUTPUT_BUFFER_BYTES) {
      return write_through(bytes);
    }
  }
  try {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return os_error(ENOMEM);
  }
  return {};
}

Result<void> BufferedOutput::flush() {
  auto written = write_through(buffer_);
  buffer_.clear();
  return written;
}

Result<void> BufferedOutput::commit() {
  if (auto flushed = flush(); !flushed) {
    return flushed;
  }
  return file_ ? file_->commit() : Result<void>();
}

Result<void> finish_standard_output() {
  std::cout.flush();
  const bool stream_failed = !std::cout.good() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int stream_error = errno;
  // close reports what a device or a remote file system kept until then; a
  // standard output that was never open has nothing to report.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
    return os_error(errno);
  }
  if (stream_failed) {
    return os_error(stream_error != 0 ? stream_error : EIO);
  }
  return {};
}

}  // namespace zor

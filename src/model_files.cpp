// Application and ProfileReport as files.
#include <zor/package/files.hpp>
#include <zor/package/model.hpp>

#include <kj/debug.h>
#include <kj/io.h>

#include <optional>
#include <utility>

namespace zor {
namespace {

// Hands the writer's bytes to an output file. The writer takes a stream of
// the message layer, which reports failures by throwing; the sink's own
// error is kept so that the caller gets it rather than the exception.
class OutputFileStream final : public kj::OutputStream {
 public:
  explicit OutputFileStream(OutputFile& output) noexcept : output_(output) {}

  void write(const void* buffer, size_t size) override {
    auto written = output_.write({static_cast<const std::uint8_t*>(buffer), size});
    if (!written) {
      failure_.emplace(std::move(written.error()));
      KJ_FAIL_REQUIRE("output file refused the bytes");
    }
  }

  std::optional<PackageError>& failure() noexcept { return failure_; }

 private:
  OutputFile& output_;
  std::optional<PackageError> failure_;
};

template <class Writable>
Result<void> write_to_file(const Writable& value, const std::filesystem::path& path) {
  auto output = OutputFile::open(path);
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }
  OutputFileStream stream(*output);
  if (auto written = value.write(stream); !written) {
    if (stream.failure()) {
      return std::unexpected(std::move(*stream.failure()));
    }
    return written;
  }
  return output->commit();
}

template <class Readable>
Result<Readable> read_from_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto bytes = read_path(path, InputExtent::Message, max_bytes);
  if (!bytes) {
    return std::unexpected(std::move(bytes.error()));
  }
  return Readable::read(*bytes);
}

}  // namespace

Result<Application> Application::read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_from_file<Application>(path, max_bytes);
}

Result<void> Application::write_file(const std::filesystem::path& path) const {
  // An invalid application opens no file.
  if (auto valid = validate(); !valid) {
    return valid;
  }
  return write_to_file(*this, path);
}

Result<ProfileReport> ProfileReport::read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_from_file<ProfileReport>(path, max_bytes);
}

Result<void> ProfileReport::write_file(const std::filesystem::path& path) const {
  return write_to_file(*this, path);
}

}  // namespace zor

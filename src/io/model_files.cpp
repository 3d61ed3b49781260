// Application and ProfileReport as files.
#include <zor/package/files.hpp>
#include <zor/package/model.hpp>

#include <utility>

namespace zor {
namespace {

// The writer returns a refusal of the file's unchanged, and an output
// dropped before its commit leaves the destination as it was.
template <class Writable>
Result<void> write_to_file(const Writable& value, const std::filesystem::path& path) {
  return write_then_commit(OutputFile::open(path), [&](ByteSink& output) { return value.write(output); });
}

template <class Readable>
Result<Readable> read_from_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto bytes = read_path(path, InputExtent::Message, max_bytes);
  if (!bytes) {
    return forward_error(std::move(bytes));
  }
  return Readable::read(*bytes);
}

}  // namespace

template <Storage S>
Result<BasicApplication<S>> BasicApplication<S>::read_file(const std::filesystem::path& path, std::uint64_t max_bytes)
  requires owning
{
  return read_from_file<Application>(path, max_bytes);
}

template <Storage S>
Result<void> BasicApplication<S>::write_file(const std::filesystem::path& path) const
  requires owning
{
  // An invalid application opens no file.
  if (auto valid = validate(); !valid) {
    return valid;
  }
  return write_to_file(*this, path);
}

template Result<Application> Application::read_file(const std::filesystem::path&, std::uint64_t);
template Result<void> Application::write_file(const std::filesystem::path&) const;

Result<ProfileReport> ProfileReport::read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_from_file<ProfileReport>(path, max_bytes);
}

Result<void> ProfileReport::write_file(const std::filesystem::path& path) const {
  return write_to_file(*this, path);
}

}  // namespace zor

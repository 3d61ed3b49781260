// Application and ProfileReport as files.
#include <zor/package/files.hpp>
#include <zor/package/model.hpp>

#include <utility>

namespace zor {
namespace {

// `result`, its error naming the file at `path`: whatever failed, opening,
// reading, decoding or writing, the caller learns which file it concerned.
template <class T>
Result<T> about_file(Result<T>&& result, const std::filesystem::path& path) {
  if (!result) {
    return std::unexpected(std::move(result).error().in_file(path.string()));
  }
  return std::move(result);
}

// The writer returns a refusal of the file's unchanged, and an output
// dropped before its commit leaves the destination as it was.
template <class Writable>
Result<void> write_to_file(const Writable& value, const std::filesystem::path& path) {
  return about_file(
      write_then_commit(OutputFile::open(path), [&](ByteSink& output) { return value.write(output); }), path);
}

template <class Readable>
Result<Readable> read_from_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto bytes = read_path(path, InputExtent::Message, max_bytes);
  if (!bytes) {
    return about_file(Result<Readable>(forward_error(std::move(bytes))), path);
  }
  return about_file(Readable::read(*bytes), path);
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

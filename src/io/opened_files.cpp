// The openers of package and report files: the input and what was read
// from it, each failure told in the words of about_file_failure.
#include "format/file_readers.hpp"

#include <zor/package/mapped_file.hpp>
#include <zor/package/opened_files.hpp>

#include <optional>
#include <utility>

namespace zor {
namespace {

// What `read` made of the bytes of `file`, read as `expected`, unless the
// file changed meanwhile: its error in a file's words, naming the file.
template <class T>
Result<T> from_file(const MappedFile& file, FileKind expected, Result<T> read) {
  if (auto unchanged = file.check_unchanged(); !unchanged) {
    return forward_error(std::move(unchanged));
  }
  if (!read) {
    return std::unexpected(about_file_failure(file.bytes(), expected, std::move(read.error())).in_file(file.name()));
  }
  return read;
}

// The view of the package in `file`, told of its mapping.
Result<PackageView> view_of(const MappedFile& file, PackageRules rules) {
  const auto mapping = file.mapping();
  const auto bytes = file.bytes();
  if (rules == PackageRules::Applied) {
    return mapping ? PackageView::read(bytes, *mapping) : PackageView::read(bytes);
  }
  return mapping ? PackageView::open(bytes, *mapping) : PackageView::open(bytes);
}

}  // namespace

Result<PackageFile> PackageFile::open(Result<MappedFile> opened, PackageRules rules) {
  if (!opened) {
    return forward_error(std::move(opened));
  }
  auto view = from_file(*opened, FileKind::Package, view_of(*opened, rules));
  if (!view) {
    return forward_error(std::move(view));
  }
  return PackageFile(std::move(*opened), std::move(*view));
}

Result<PackageFile> PackageFile::open(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return open(MappedFile::open(path, InputExtent::Message, max_bytes));
}

Result<Application> read_application(Result<MappedFile> opened, PackageRules rules) {
  if (!opened) {
    return forward_error(std::move(opened));
  }
  const auto bytes = opened->bytes();
  return from_file(*opened, FileKind::Package,
                   rules == PackageRules::Applied ? Application::read(bytes) : Application::decode(bytes));
}

Result<ProfileReport> read_profile_report(Result<MappedFile> opened) {
  if (!opened) {
    return forward_error(std::move(opened));
  }
  return from_file(*opened, FileKind::ProfileReport, ProfileReport::read(opened->bytes()));
}

Result<PackageOrReportFile> PackageOrReportFile::open(Result<MappedFile> opened) {
  if (!opened) {
    return forward_error(std::move(opened));
  }
  const auto mapping = opened->mapping();
  auto content = read_package_or_report(opened->bytes(), mapping ? &*mapping : nullptr);
  if (auto unchanged = opened->check_unchanged(); !unchanged) {
    return forward_error(std::move(unchanged));
  }
  if (!content) {
    return std::unexpected(std::move(content.error()).in_file(opened->name()));
  }
  return PackageOrReportFile(std::move(*opened), std::move(*content));
}

}  // namespace zor

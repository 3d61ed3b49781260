#include "wire_agreement/agreement.hpp"

#include "wire_agreement/reference_decode.hpp"

#include <zor/package/debug_text.hpp>
#include <zor/package/file_kind.hpp>
#include <zor/package/package_view.hpp>

#include <sstream>

namespace zor::wire_agreement {
namespace {

// Nothing when `read`, the library's answer by way of `path`, is the
// reference's `expected`.
template <class Record>
std::optional<std::string> difference(std::string_view path, const Result<Record>& read,
                                      const Decoded<Record>& expected, std::span<const std::uint8_t> file,
                                      FileKind kind) {
  if (read.has_value() == expected.has_value() && (read ? *read == *expected : read.error().kind() == expected.error())) {
    return std::nullopt;
  }
  // Judging the kind of a file before reading it is not the wire reader's
  // part: a file taken for another kind is left out.
  if (!read && read.error().kind() == PackageError::Kind::Invalid && detect_file_kind(file) != kind &&
      detect_file_kind(file) != FileKind::Unknown) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << path;
  if (read) {
    text << " reads " << (expected ? "another record" : "what the message layer refuses");
  } else {
    text << " refuses it: " << read.error() << "; the message layer "
         << (expected ? "reads it" : "refuses it with another kind of fault");
  }
  return text.str();
}

}  // namespace

std::optional<std::string> package_disagreement(std::span<const std::uint8_t> file) {
  const auto expected = reference_application(file);
  if (auto decoded = difference("Application::decode", Application::decode(file), expected, file, FileKind::Package)) {
    return decoded;
  }
  const auto view = PackageView::open(file);
  const Result<Application> viewed = view ? view->materialise() : Result<Application>(std::unexpect, view.error());
  return difference("PackageView::open", viewed, expected, file, FileKind::Package);
}

std::optional<std::string> report_disagreement(std::span<const std::uint8_t> file) {
  return difference("ProfileReport::read", ProfileReport::read(file), reference_report(file), file,
                    FileKind::ProfileReport);
}

}  // namespace zor::wire_agreement

// The openers of the files a program is given: each takes an input as
// MappedFile::open or MappedFile::open_input gave it (a path, or "-" for standard
// input; mapped when it can be, read as a stream otherwise, within a size
// limit) and owns what it read from it, with the file for as long as that
// borrows it. PackageFile (mapped_file.hpp) is the opener of a package
// looked at where it lies.
//
// Whatever the door, one fault reads the same: each opener frames the
// message once, tells what the file is only to explain a failure (at most
// once), and says it in these words:
// - a file of another kind: "this is JSON, not a package", "this is a
//   profile report, not a package", "this is a PNG image, not a package";
// - bytes that frame no whole message: "truncated: the message declares
//   336 bytes, the file holds 40", or "not a package, report or JSON text:"
//   with the evidence ("the file is empty", "100 bytes whose first word
//   would declare 2,021,161,081 segments");
// - a message that cannot be decoded: "damaged package: its message cannot
//   be decoded" ("damaged profile report: ..."), the message layer's own
//   text as the detail;
// - anything else as the reader says it ("incompatible package header").
// Every error names the input as its file(); a file that changed while it
// was read reports that instead of what reading made of it.
#pragma once

#include <zor/package/error.hpp>
#include <zor/package/mapped_file.hpp>
#include <zor/package/model.hpp>
#include <zor/package/package_view.hpp>

#include <variant>

namespace zor {

// The package in `opened` read into an application of its own, as
// Application::decode does, or with PackageRules::Applied as
// Application::read does. The file is closed before this returns.
[[nodiscard]] Result<Application> read_application(Result<MappedFile> opened,
                                                   PackageRules rules = PackageRules::Applied);

// The profile report in `opened`, as ProfileReport::read reads it. The
// file is closed before this returns.
[[nodiscard]] Result<ProfileReport> read_profile_report(Result<MappedFile> opened);

// A file that may hold either a package or a profile report (what `diff`
// compares): a package looked at where it lies, without the package rules,
// or a report read whole. The view stays valid as long as this object,
// which is move-only.
class PackageOrReportFile {
 public:
  // What the file holds: a view of a package or a report of its own.
  using Content = std::variant<PackageView, ProfileReport>;

  // Reads `opened` as what it reads as: a package when its root holds a
  // package header, a report otherwise. Framed once; a failure is
  // explained as the kind the message looks like, a package unless its
  // root has a report's few pointers.
  [[nodiscard]] static Result<PackageOrReportFile> open(Result<MappedFile> opened);

  // What the file holds; valid while this object lives.
  [[nodiscard]] const Content& content() const noexcept { return content_; }
  // The file the content was read from.
  [[nodiscard]] const MappedFile& file() const noexcept { return file_; }
  // MappedFile::check_unchanged, for after the view was used.
  [[nodiscard]] Result<void> check_unchanged() const { return file_.check_unchanged(); }

 private:
  PackageOrReportFile(MappedFile file, Content content) noexcept
      : file_(std::move(file)), content_(std::move(content)) {}

  MappedFile file_;
  Content content_;
};

}  // namespace zor

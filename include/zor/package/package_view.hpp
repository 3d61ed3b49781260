// A package looked at where it lies: the records of a framed package message,
// with texts and byte vectors as views into the bytes the caller keeps alive.
#pragma once

#include <zor/package/error.hpp>
#include <zor/package/model.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zor {

// A file mapped read-only from its first byte, as a MappedFile maps one: the
// mapped bytes and the descriptor the file is open as. Borrowed: the owner
// keeps both for as long as anything read through them is used.
struct FileMapping {
  // The mapped bytes of the file, from its first.
  std::span<const std::uint8_t> bytes;
  // The descriptor the file is open as, for reading it with pread.
  int descriptor = -1;
};

// Whether a reader applies the package rules (Application::validate) to
// what it read: PackageView::read and Application::read do,
// PackageView::open and Application::decode do not.
enum class PackageRules : std::uint8_t { NotApplied, Applied };

// Opening checks everything Application::decode checks (framing and reader
// limits, the header, UTF-8 of every text, enumerator values), with the same
// errors and locations; validate adds the package rules, as
// Application::read does. Its cost is in proportion to the records, not to
// the bytes of tile data, which are never touched until asked for.
//
// Lifetime: the view borrows `input`, which must stay alive and unchanged
// for as long as the view and every span or string view taken from it. When
// the message in `input` is not word-aligned, the view holds one aligned
// copy of it instead and borrows nothing. When the caller says that
// `input` lies in a file mapping (the second argument of open and read),
// the view reads the pages that hold records with pread into a copy of its
// own, and borrows the mapping for the tile data alone, whose pages stay
// untouched until their bytes are read; bytes outside the mapping are read
// where they lie. Moving the view keeps every span and string view valid; a
// view is not copyable.
class PackageView {
 public:
  // The package at the start of `input`; bytes after the message are
  // ignored. Fails with Invalid when the input is another kind of file (see
  // file_kind.hpp: "this is a profile report, not a package"), Capnp for
  // broken framing or pointers, Invalid for the header, Utf8 or SchemaEnum
  // for a bad field, located at the element.
  [[nodiscard]] static Result<PackageView> open(std::span<const std::uint8_t> input);
  // Opens as above `input` that lies in `mapping`, reading its records with
  // pread (see the class comment).
  [[nodiscard]] static Result<PackageView> open(std::span<const std::uint8_t> input, const FileMapping& mapping);
  // Opens, then validates, as Application::read does: fails with the first
  // broken rule as well.
  [[nodiscard]] static Result<PackageView> read(std::span<const std::uint8_t> input);
  // Reads as above `input` that lies in `mapping`, reading its records with
  // pread (see the class comment).
  [[nodiscard]] static Result<PackageView> read(std::span<const std::uint8_t> input, const FileMapping& mapping);

  PackageView(const PackageView&) = delete;
  PackageView& operator=(const PackageView&) = delete;
  PackageView(PackageView&&) noexcept = default;
  PackageView& operator=(PackageView&&) noexcept = default;
  ~PackageView() = default;

  // The records, borrowed from the input (or the view's copy).
  [[nodiscard]] const ApplicationView& application() const noexcept { return application_; }

  // Application::validate on the view.
  [[nodiscard]] Result<void> validate() const { return application_.validate(); }
  // Application::tile_image on the view; the image is a copy the caller owns.
  [[nodiscard]] Result<std::vector<std::uint8_t>> tile_image(std::uint32_t physical_tile) const {
    return application_.tile_image(physical_tile);
  }

  // An application that owns a copy of every record, text and byte vector.
  // Fails only with an Io error when memory runs out.
  [[nodiscard]] Result<Application> materialise() const;

 private:
  // The library's readers that frame a message once for several kinds.
  friend struct PackageViewReading;

  PackageView(std::shared_ptr<const void> copy, ApplicationView application) noexcept;

  // Null when the input is read in place.
  std::shared_ptr<const void> copy_;
  ApplicationView application_;
};

}  // namespace zor

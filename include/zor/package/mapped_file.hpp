// Files looked at where they lie: a regular file is mapped read-only, so that
// only the pages of what is looked at are read, and guarded, so that another
// process cutting it short cannot end this one; anything else is read into
// memory. Either way the bytes are followed by readable zeros (PaddedBytes).
#pragma once

#include <zor/package/error.hpp>
#include <zor/package/files.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/padded_bytes.hpp>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// The name by which a program is given standard input as an input.
inline constexpr std::string_view STANDARD_INPUT = "-";
// The name errors give standard input.
inline constexpr std::string_view STANDARD_INPUT_NAME = "<stdin>";

// The bytes of a file or a stream, as read by open() or read_stream().
//
// A regular file is mapped whole (its extent only limits what bytes()
// shows). Touching a page past its end after another process truncated it
// would raise SIGBUS: a guard (a SIGBUS handler installed on first use,
// which passes every other fault on to the handler installed before it)
// puts a page of zeros there instead, and check_unchanged() then reports
// the file as changed. Only so many mappings are guarded at once; a file
// opened beyond them is read into memory instead, as a stream is.
//
// A PackageView told of the mapping (mapping()) reads the pages that hold
// records with pread instead of through it (see package_view.hpp), so that
// looking at a package makes no more of it resident than its records, and
// its tile data none until it is read.
//
// Move-only. Moving keeps bytes() where they are, so a PackageView over
// them stays valid as long as the MappedFile it came from, wherever that was
// moved to.
class MappedFile {
 public:
  // Opens `path` and takes it as far as `extent` says (a Prefix: its first
  // `prefix_bytes` bytes). An input larger than `max_bytes` is refused,
  // never cut: a regular file by its size, whatever is taken of it; a
  // stream once it delivers more, or once its message declares more. The
  // refusal is an Io error of FileError::InputTooLarge (MessageTooLarge)
  // whose detail gives the sizes: "592 bytes, more than the limit of 64
  // bytes", or for a stream, whose size is not known, "more than the limit
  // of 64 bytes". Every error names `path` as its file().
  [[nodiscard]] static Result<MappedFile> open(const std::filesystem::path& path,
                                               InputExtent extent = InputExtent::Message,
                                               std::uint64_t max_bytes = DEFAULT_MAX_INPUT_BYTES,
                                               std::uint64_t prefix_bytes = UINT64_MAX);

  // Opens the input a program was given by `name`: a path as open() takes
  // it, or STANDARD_INPUT ("-") for standard input, which is read as a
  // stream whatever lies behind it (read_stream), from where it stands, and
  // stays open. Errors name the input (STANDARD_INPUT_NAME for standard
  // input).
  [[nodiscard]] static Result<MappedFile> open_input(std::string_view name,
                                                     InputExtent extent = InputExtent::Message,
                                                     std::uint64_t max_bytes = DEFAULT_MAX_INPUT_BYTES,
                                                     std::uint64_t prefix_bytes = UINT64_MAX);

  // Reads the stream `fd` (standard input, a pipe), which stays open and
  // the caller's, into memory as open() reads a stream; errors name no file.
  [[nodiscard]] static Result<MappedFile> read_stream(int fd, InputExtent extent, std::uint64_t max_bytes,
                                                      std::uint64_t prefix_bytes = UINT64_MAX);

  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // Takes over the mapping or copy; views taken before stay valid, now as long
  // as this object lives, and `other` is left empty.
  MappedFile(MappedFile&& other) noexcept;
  // Releases what this object held, then takes over as the move constructor
  // does.
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  // Valid while this object lives, and followed by BYTE_PADDING readable
  // zeros. A mapped file that is truncated meanwhile shows zeros where its
  // bytes were.
  [[nodiscard]] PaddedBytes padded() const noexcept { return PaddedBytes::assume_padded(bytes_); }
  // The same bytes, as a span
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  // and as text.
  [[nodiscard]] std::string_view text() const noexcept { return padded().text(); }

  // The name errors give the input: its path, STANDARD_INPUT_NAME, or empty
  // for a stream read by read_stream.
  [[nodiscard]] const std::string& name() const noexcept { return name_; }

  // The mapping the bytes lie in, for a PackageView to read them with pread
  // (PackageView::open(bytes(), *mapping())); nothing for bytes read into
  // memory. Valid while this object lives.
  [[nodiscard]] std::optional<FileMapping> mapping() const noexcept;

  // Fails with FileError::ChangedWhileRead, naming the file, when the mapped
  // file was truncated or modified (its size or modification time differ)
  // since it was mapped, so that what was read from it means nothing.
  // Called once the bytes have been used; always succeeds for bytes read
  // into memory.
  [[nodiscard]] Result<void> check_unchanged() const;

 private:
  MappedFile() = default;
  // Maps or reads the file open as `fd`, which it takes over, naming it
  // `name`.
  [[nodiscard]] static Result<MappedFile> of_descriptor(int fd, const std::string& name, InputExtent extent,
                                                        std::uint64_t max_bytes, std::uint64_t prefix_bytes);
  void release() noexcept;
  // What a stream delivered, followed by its padding.
  [[nodiscard]] static Result<MappedFile> copied(Result<std::vector<std::uint8_t>> bytes);

  // The mapping, its guard slot, and the file's state when it was mapped.
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  int guard_slot_ = -1;
  int descriptor_ = -1;
  struct stat mapped_status_ {};
  std::string name_;
  std::vector<std::uint8_t> copy_;
  std::span<const std::uint8_t> bytes_;
};

// Whether `path` is read as a stream rather than mapped: pipes, devices, and
// files whose size says 0. A name that cannot be examined is not a stream
// (opening it reports why).
[[nodiscard]] bool is_stream_file(const std::filesystem::path& path);

// A package file and the view of the package in it, in one owner: the
// mapping lasts as long as the view. One of the openers of files (see
// opened_files.hpp for the others): the message is framed once, and what
// the file is instead of a package is told only to explain a failure, in
// the words of about_file_failure there.
class PackageFile {
 public:
  // Opens the package in `opened`, the input as MappedFile::open or
  // MappedFile::open_input gave it (whose error is returned as it is), with
  // PackageView::open, told of the mapping, which checks the framing,
  // header, texts and enumerators; with PackageRules::Applied,
  // PackageView::read, which applies the package rules as well. A file that
  // changed while it was opened reports that instead of what opening made
  // of it. Every error names the input (MappedFile::name) as its file().
  [[nodiscard]] static Result<PackageFile> open(Result<MappedFile> opened,
                                                PackageRules rules = PackageRules::NotApplied);
  // Maps `path` (see MappedFile::open) and opens it as above, without the
  // package rules (view().validate() applies those).
  [[nodiscard]] static Result<PackageFile> open(const std::filesystem::path& path,
                                                std::uint64_t max_bytes = DEFAULT_MAX_INPUT_BYTES);

  // Valid while this object lives; see MappedFile for a file cut meanwhile.
  [[nodiscard]] const PackageView& view() const noexcept { return view_; }
  // The view's records (PackageView::application), valid as long.
  [[nodiscard]] const ApplicationView& application() const noexcept { return view_.application(); }
  // The file the view reads from.
  [[nodiscard]] const MappedFile& file() const noexcept { return file_; }

  // MappedFile::check_unchanged: called after using the view, since a file
  // changed meanwhile gave bytes that mean nothing.
  [[nodiscard]] Result<void> check_unchanged() const { return file_.check_unchanged(); }

 private:
  PackageFile(MappedFile file, PackageView view) noexcept : file_(std::move(file)), view_(std::move(view)) {}

  MappedFile file_;
  PackageView view_;
};

}  // namespace zor

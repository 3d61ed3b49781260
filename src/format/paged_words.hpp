// The words of a message in a mapped file, read with pread into memory of
// their own as a reader reaches them. Touching a mapped page makes the
// kernel map the pages around it too (and, at a 2 MiB-aligned address, a
// whole large page-cache folio), so reading the scattered records of a
// package through its mapping would make much of its tile data resident.
// Read this way, only the pages that hold records are resident; the tile
// data stays in the mapping, untouched until someone asks for its bytes.
#pragma once

#include <zor/package/package_view.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zor {

// A copy of the pages of a message in a file mapping, filled as they are
// read. Page k of the copy mirrors the page of the file that holds the same
// bytes, so a word lies at the same offset within its page in both.
class PagedWords {
 public:
  // The copy of the `bytes` (whose first byte is word-aligned) when they lie
  // within `mapping`, else null (also when no memory could be reserved for
  // the copy: the bytes are then read where they lie). The mapping and its
  // descriptor must outlive the copy's filling.
  [[nodiscard]] static std::unique_ptr<PagedWords> of(std::span<const std::uint8_t> bytes,
                                                      const FileMapping& mapping);

  PagedWords(const PagedWords&) = delete;
  PagedWords& operator=(const PagedWords&) = delete;
  ~PagedWords();

  // Where the first byte of the message lies in the copy; nothing there is
  // readable before load() brought it in.
  [[nodiscard]] const std::uint8_t* start() const noexcept { return copy_ + lead_; }

  // Makes the `bytes` bytes at `at`, in the copy, readable.
  void load(const void* at, std::uint64_t bytes) {
    const auto offset = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - copy_);
    if (bytes == 0) {
      return;
    }
    const std::size_t last = (offset + bytes - 1) / PAGE_BYTES;
    for (std::size_t page = offset / PAGE_BYTES; page <= last; ++page) {
      if (!loaded_[page]) {
        fetch(page, last);
      }
    }
  }

  // The bytes in the mapping that `at`, in the copy, stands for: the tile
  // data a reader hands out without reading it.
  [[nodiscard]] const std::uint8_t* in_place(const void* at) const noexcept {
    return mapped_ + (static_cast<const std::uint8_t*>(at) - copy_);
  }

  // Hands over the copy, which the records read from it point into; it is
  // unmapped when the last owner lets go.
  [[nodiscard]] std::shared_ptr<const void> take_copy() && noexcept;

 private:
  static constexpr std::size_t PAGE_BYTES = 4096;

  PagedWords(std::uint8_t* copy, std::size_t copy_bytes, const std::uint8_t* mapped, std::size_t lead,
             int descriptor, std::uint64_t file_offset) noexcept;
  // Reads `page` and, when reading goes on from where the last fetch ended,
  // some pages after it, at least up to `last`.
  void fetch(std::size_t page, std::size_t last);

  std::uint8_t* copy_;
  std::size_t copy_bytes_;
  const std::uint8_t* mapped_;  // the mapped bytes of the copy's first page
  std::size_t lead_;            // bytes of the first page before the message
  int descriptor_;
  std::uint64_t file_offset_;   // of the copy's first page
  std::vector<bool> loaded_;
  std::size_t next_page_ = 0;   // just after the last fetch
  std::size_t run_pages_ = 1;   // pages of the next fetch when reading goes on
};

}  // namespace zor

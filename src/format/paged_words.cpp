#include "format/paged_words.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zor {
namespace {

// A fetch that goes on from the last grows to at most this many pages.
constexpr std::size_t MAX_RUN_PAGES = 64;

}  // namespace

std::unique_ptr<PagedWords> PagedWords::of(std::span<const std::uint8_t> bytes, const FileMapping& mapping) {
  // Compared as numbers: the bytes may lie outside the mapping altogether.
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto start = reinterpret_cast<std::uintptr_t>(mapping.bytes.data());
  const bool within = mapping.descriptor >= 0 && at >= start && at - start < mapping.bytes.size() &&
                      mapping.bytes.size() - (at - start) >= bytes.size();
  if (!within || bytes.empty()) {
    return nullptr;
  }
  const auto offset = static_cast<std::size_t>(at - start);
  const std::size_t first_page = offset / PAGE_BYTES * PAGE_BYTES;
  const std::size_t lead = offset - first_page;
  const std::size_t copy_bytes = (lead + bytes.size() + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
  void* copy = ::mmap(nullptr, copy_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (copy == MAP_FAILED) {
    return nullptr;
  }
  // A page read in would otherwise bring a whole huge page with it.
  ::madvise(copy, copy_bytes, MADV_NOHUGEPAGE);
  return std::unique_ptr<PagedWords>(new PagedWords(static_cast<std::uint8_t*>(copy), copy_bytes,
                                                    mapping.bytes.data() + first_page, lead, mapping.descriptor,
                                                    first_page));
}

PagedWords::PagedWords(std::uint8_t* copy, std::size_t copy_bytes, const std::uint8_t* mapped, std::size_t lead,
                       int descriptor, std::uint64_t file_offset) noexcept
    : copy_(copy),
      copy_bytes_(copy_bytes),
      mapped_(mapped),
      lead_(lead),
      descriptor_(descriptor),
      file_offset_(file_offset),
      loaded_(copy_bytes / PAGE_BYTES, false) {}

PagedWords::~PagedWords() {
  if (copy_ != nullptr) {
    ::munmap(copy_, copy_bytes_);
  }
}

std::shared_ptr<const void> PagedWords::take_copy() && noexcept {
  return {std::exchange(copy_, nullptr), [bytes = copy_bytes_](const void* copy) {
            ::munmap(const_cast<void*>(copy), bytes);
          }};
}

void PagedWords::fetch(std::size_t page, std::size_t last) {
  run_pages_ = page == next_page_ ? std::min(run_pages_ * 2, MAX_RUN_PAGES) : 1;
  std::size_t end = std::max(last + 1, page + run_pages_);
  end = std::min(end, loaded_.size());
  // Pages already read stay as they were read.
  end = static_cast<std::size_t>(std::find(loaded_.begin() + static_cast<std::ptrdiff_t>(page) + 1,
                                           loaded_.begin() + static_cast<std::ptrdiff_t>(end), true) -
                                 loaded_.begin());
  std::size_t done = page * PAGE_BYTES;
  const std::size_t wanted = end * PAGE_BYTES;
  while (done < wanted) {
    const ssize_t got = ::pread(descriptor_, copy_ + done, wanted - done, static_cast<off_t>(file_offset_ + done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got == 0) {
      // Past the end of the file the copy keeps its zeros, as the mapping
      // shows them; a file cut meanwhile is found changed by its size.
      break;
    }
    if (got < 0) {
      // What the file would not give is read through the mapping, whose
      // guard shows a page it cannot read as zeros and notes the fault.
      std::memcpy(copy_ + done, mapped_ + done, wanted - done);
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  std::fill(loaded_.begin() + static_cast<std::ptrdiff_t>(page), loaded_.begin() + static_cast<std::ptrdiff_t>(end),
            true);
  next_page_ = end;
}

}  // namespace zor

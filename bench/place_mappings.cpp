// Preloaded into a program whose memory the benchmark measures, to place
// each of its large anonymous mappings (and so a file mapped over such a
// reservation) at a chosen distance past a 2 MiB boundary: 0 for an aligned
// address, where the kernel may map whole huge pages, or a page for one
// where it cannot. The distance is ZOR_BENCH_MAPPING_OFFSET; without it,
// mappings are placed as the kernel places them.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
// Mappings smaller than this are left to the kernel.
constexpr std::size_t LARGE = std::size_t{16} << 20;

using Mmap = void* (*)(void*, std::size_t, int, int, int, off_t);

}  // namespace

extern "C" void* mmap(void* address, std::size_t size, int protection, int flags, int fd, off_t offset) {
  static const auto real = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
  const char* setting = std::getenv("ZOR_BENCH_MAPPING_OFFSET");
  if (setting == nullptr || address != nullptr || (flags & MAP_ANONYMOUS) == 0 || size < LARGE) {
    return real(address, size, protection, flags, fd, offset);
  }
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto distance = static_cast<std::uintptr_t>(std::strtoull(setting, nullptr, 10)) / page * page % HUGE_PAGE;
  const std::size_t length = (size + page - 1) / page * page;
  void* reserved = real(nullptr, length + 2 * HUGE_PAGE, protection, flags, fd, offset);
  if (reserved == MAP_FAILED) {
    return reserved;
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(reserved);
  const auto end = begin + length + 2 * HUGE_PAGE;
  const std::uintptr_t start = (begin + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE + distance;
  if (start > begin) {
    munmap(reserved, start - begin);
  }
  munmap(reinterpret_cast<void*>(start + length), end - (start + length));
  return reinterpret_cast<void*>(start);
}

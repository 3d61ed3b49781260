#include "io/mapping_guard.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zor {
namespace {

sigjmp_buf escape;

void escape_from_fault(int /*signal*/) { siglongjmp(escape, 1); }

// A host program's own SIGBUS handler, installed before the guard, still
// gets the faults of mappings that are not guarded.
void fault_outside_the_guard() {
  struct sigaction host {};
  host.sa_handler = escape_from_fault;
  ::sigemptyset(&host.sa_mask);
  ::sigaction(SIGBUS, &host, nullptr);
  static const char guarded[1] = {};
  release_mapping(guard_mapping(guarded, sizeof guarded));  // installs the guard

  const auto file = std::filesystem::temp_directory_path() / ("zorpkg-guard-" + std::to_string(::getpid()));
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (descriptor < 0 || ::ftruncate(descriptor, 8192) != 0) {
    std::exit(2);
  }
  auto* mapped = static_cast<volatile char*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, descriptor, 0));
  if (::ftruncate(descriptor, 0) != 0) {
    std::exit(2);
  }
  std::filesystem::remove(file);
  if (sigsetjmp(escape, 1) == 0) {
    static_cast<void>(mapped[4096]);  // past the end of the file: SIGBUS
    std::exit(3);
  }
  std::exit(0);
}

TEST(MappingGuard, AFaultOutsideItsMappingsGoesToTheHandlerBeforeIt) {
  // A process of its own, in which the guard is installed for the first time.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fault_outside_the_guard(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zor

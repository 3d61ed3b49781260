/*
 * Keeps a table of sixteen guarded address ranges that one process-wide SIGBUS handler consults.
 * guard_mapping claims a free slot and publishes its range. The handler matches a faulting address
 * against each slot, maps zeros over that page and sets the slot's flag, which mapping_faulted
 * reads. release_mapping empties the slot before its owner unmaps. Faults outside every slot go to
 * the earlier handler or to the default action.
 */
#include "io/mapping_guard.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zor {
namespace {

// One slot, free while end is zero; the fields are atomic because the handler reads them while
// threads claim and release slots.
struct GuardedMapping {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};

constexpr std::size_t SLOTS = 16;
std::array<GuardedMapping, SLOTS> mappings;
// What handled SIGBUS before the guard, which gets every fault that is not
// in a guarded mapping: a host program's own handler keeps working.
struct sigaction previous_action {};

// The faulting page is found by masking, e.g. with 4096-byte pages 0x12345 becomes 0x12000; a
// fixed anonymous page then replaces it.
void on_bus_error(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (auto& mapping : mappings) {
    if (address >= mapping.begin.load() && address < mapping.end.load()) {
      const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
      void* start = reinterpret_cast<void*>(address & ~(page - 1));
      if (::mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        mapping.faulted.store(true);
        return;  // the access is repeated and reads zeros
      }
    }
  }
  // A handler installed with SA_SIGINFO gets info and context; one without gets only the signal
  // number.
  if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
    previous_action.sa_sigaction(signal, info, context);
    return;
  }
  if ((previous_action.sa_flags & SA_SIGINFO) == 0 && previous_action.sa_handler != SIG_DFL &&
      previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal);
    return;
  }
  // Nobody else's: the default action ends the process when the access
  // repeats.
  ::signal(signal, SIG_DFL);
}

void install_handler() noexcept {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

int guard_mapping(const void* address, std::size_t size) noexcept {
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  for (std::size_t slot = 0; slot < SLOTS; ++slot) {
    std::uintptr_t free = 0;
    // A slot is taken only if its begin swaps from zero, so two threads never share one; faulted
    // is cleared before end makes the range match.
    if (mappings[slot].end.load() == 0 && mappings[slot].begin.compare_exchange_strong(free, begin)) {
      mappings[slot].faulted.store(false);
      mappings[slot].end.store(begin + size);
      return static_cast<int>(slot);
    }
  }
  return -1;
}

bool mapping_faulted(int slot) noexcept {
  return slot >= 0 && mappings[static_cast<std::size_t>(slot)].faulted.load();
}

void release_mapping(int slot) noexcept {
  if (slot >= 0) {
    auto& mapping = mappings[static_cast<std::size_t>(slot)];
    // Clearing end first empties the range before a zero begin lets guard_mapping reuse the slot.
    mapping.end.store(0);
    mapping.begin.store(0);
  }
}

}  // namespace zor

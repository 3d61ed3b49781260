// Read-only file mappings that survive their file being truncated. Touching
// a mapped page past the new end of the file raises SIGBUS; for a guarded
// mapping the handler puts a page of zeros in its place and notes the fault,
// so the reader sees zeros instead of the process dying, and its owner
// reports the file as changed once the reading is done.
#pragma once

#include <cstddef>

namespace zor {

// Guards the mapping [address, address + size); returns its slot, or -1 when
// all slots are taken (the mapping is then unguarded, so MappedFile::open reads
// the file instead). Installs the SIGBUS
// handler on first use; a fault outside the guarded mappings goes on to the
// handler installed before it, or ends the process as it would have.
[[nodiscard]] int guard_mapping(const void* address, std::size_t size) noexcept;

// Whether a page of the guarded mapping in `slot` was replaced by zeros.
[[nodiscard]] bool mapping_faulted(int slot) noexcept;

// Stops guarding `slot`; called before the mapping is unmapped.
void release_mapping(int slot) noexcept;

}  // namespace zor

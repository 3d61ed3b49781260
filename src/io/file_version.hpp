// Whether a file is still the one that was read: the one comparison of a
// file's state before and after, for every reader that checks it.
#pragma once

#include <sys/stat.h>

namespace zor {

// Whether `before` and `after`, two states of one open file, show the same
// size and modification time: a file truncated, extended or rewritten
// meanwhile differs in one of them.
[[nodiscard]] inline bool same_version(const struct stat& before, const struct stat& after) noexcept {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

}  // namespace zor

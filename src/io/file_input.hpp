// Internals of file input that tests reach.
#pragma once

namespace zor {

// Called, when set, after a regular file has been opened and measured and
// before its bytes are read, with the open descriptor. Tests use it to
// change the file at exactly that moment; it is never set otherwise.
inline void (*regular_file_opened_hook)(int fd) = nullptr;

}  // namespace zor

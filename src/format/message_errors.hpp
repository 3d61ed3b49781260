// The message layer reports faults by throwing, and the operating system by
// error numbers; the library reports them as values.
#pragma once

#include "base/failure.hpp"

#include <zor/package/error.hpp>

#include <kj/exception.h>

#include <exception>
#include <new>
#include <expected>
#include <utility>

namespace zor {

// The message layer's exception as the library's own value.
[[nodiscard]] inline PackageError message_error(const kj::Exception& exception) {
  CapnpErrorType type = CapnpErrorType::Failed;
  switch (exception.getType()) {
    case kj::Exception::Type::FAILED:
      type = CapnpErrorType::Failed;
      break;
    case kj::Exception::Type::OVERLOADED:
      type = CapnpErrorType::Overloaded;
      break;
    case kj::Exception::Type::DISCONNECTED:
      type = CapnpErrorType::Disconnected;
      break;
    case kj::Exception::Type::UNIMPLEMENTED:
      type = CapnpErrorType::Unimplemented;
      break;
  }
  return CapnpError{.type = type, .description = exception.getDescription().cStr()};
}

// Runs `body` and returns its result; an exception thrown inside it becomes a
// Capnp error, except a failed allocation, which is the Io error of running
// out of memory as everywhere else. Besides the message layer's own
// exceptions this covers whatever a caller's byte sink throws, so that no
// exception leaves the library.
template <class Body>
auto catching_message_errors(Body&& body) -> decltype(std::forward<Body>(body)()) {
  try {
    return std::forward<Body>(body)();
  } catch (const kj::Exception& error) {
    return std::unexpected(message_error(error));
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  } catch (const std::exception& error) {
    return std::unexpected(PackageError(CapnpError{.type = CapnpErrorType::Failed, .description = error.what()}));
  }
}

}  // namespace zor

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

// The error of the exception being handled, called inside a catch block:
// a Capnp error for an exception of the message layer or any other standard
// exception, except a failed allocation, which is the Io error of running
// out of memory as everywhere else. Anything else is rethrown.
[[nodiscard]] inline PackageError current_message_error() {
  try {
    throw;
  } catch (const kj::Exception& error) {
    return message_error(error);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::exception& error) {
    return PackageError(CapnpError{.type = CapnpErrorType::Failed, .description = error.what()});
  }
}

// Runs `body` and returns its result; an exception thrown inside it becomes
// its error (see current_message_error). Besides the message layer's own
// exceptions this covers whatever a caller's byte sink throws, so that no
// exception leaves the library.
template <class Body>
auto catching_message_errors(Body&& body) -> decltype(std::forward<Body>(body)()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return std::unexpected(current_message_error());
  }
}

}  // namespace zor

// The SIMD parser's walk of a JSON document, as events, so that only
// json_walk.cpp sees the parser.
#pragma once

#include <zor/package/padded_bytes.hpp>

#include <cstdint>
#include <string_view>

namespace zor::json_walk {

// How a walk goes on after an event: on, stopped by a refusal of the
// content, or stopped by text it leaves to another parser.
enum class Step : std::uint8_t { Go, Refused, NotTaken };

// What receives the events of a walk, in the order of the text.
class Target {
 public:
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // An object or array starts; close() follows its last member or element
  // unless the walk stops first.
  virtual Step open(bool is_object) = 0;
  virtual void close() = 0;
  // The key of the next member, from just after its opening quote up to
  // the closing one, which the parser found in the text (a mapped text may
  // have changed since: look no further than its end).
  virtual Step key(const char* key) = 0;
  // A number, string, boolean or null as its raw token, followed by any
  // white space up to the next token.
  virtual Step scalar(std::string_view token) = 0;

 protected:
  ~Target() = default;
};

// Walks `text` to its end: Go when the whole text was one document, Refused
// when the target refused, NotTaken when the parser found the text
// malformed, too large or otherwise beyond it.
Step walk(PaddedBytes text, Target& target);

}  // namespace zor::json_walk

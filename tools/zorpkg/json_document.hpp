// JSON documents that a command builds whole before it prints them (the
// verdicts of validate, the differences of diff); whole packages are
// streamed through zor::JsonWriter instead.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zorpkg {

// The document's text in the layout of zor::JsonWriter (indent of two
// spaces), ending in a newline; texts that are not valid UTF-8 have their
// bad bytes replaced rather than failing. Objects keep their keys in
// insertion order.
inline std::string dump_json(const nlohmann::ordered_json& document) {
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace zorpkg

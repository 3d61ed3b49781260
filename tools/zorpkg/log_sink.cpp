/*
 * Formats a library log event as one line, "LEVEL target: message name=value ...", and StreamSink
 * writes that line with a newline to its stream when the event's level is at least the sink's
 * minimum.
 */
#include "log_sink.hpp"
#include "terminal_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <variant>

namespace zorpkg {
namespace {

// A text stays unquoted only when it is non-empty, needs no escape and holds no quote, backslash,
// equals sign or space, so that each field still splits at its space and its equals sign.
bool reads_as_one_word(std::string_view text) {
  return !text.empty() && !needs_escape(text) &&
         std::ranges::none_of(text, [](char c) { return c == '"' || c == '\\' || c == '=' || c == ' '; });
}

}  // namespace

std::string format_log_event(const zor::log::Event& event) {
  std::string line = fmt::format("{} {}: {}", zor::log::level_name(event.level), event.target, event.message);
  for (const auto& field : event.fields) {
    const std::string value = std::visit(
        [](const auto& v) -> std::string {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::uint64_t>) {
            return std::to_string(v);
          } else {
            return reads_as_one_word(v) ? std::string(v) : quoted_printable(v);
          }
        },
        field.value);
    line += fmt::format(" {}={}", field.name, value);
  }
  return line;
}

void StreamSink::log(const zor::log::Event& event) {
  if (event.level < minimum_) {
    return;
  }
  const std::string line = format_log_event(event) + '\n';
  std::fwrite(line.data(), 1, line.size(), stream_);
}

}  // namespace zorpkg

/*
 * Holds the process-wide JSON layout and reflows JSON text into it. set_json_layout and
 * json_layout share one atomic. dump_json formats a whole document in that layout. JsonLayoutSink
 * rewrites streamed bytes piece by piece, carrying its depth and string state across write calls,
 * so a string or container split between pieces still reflows.
 */
#include "json_layout.hpp"

#include <atomic>

namespace zorpkg {
namespace {

std::atomic<JsonLayout> chosen_layout{JsonLayout::Indented};

constexpr std::size_t INDENT = 2;

}  // namespace

void set_json_layout(JsonLayout layout) noexcept { chosen_layout = layout; }

JsonLayout json_layout() noexcept { return chosen_layout; }

void JsonLayoutSink::newline(std::string& out) const {
  if (layout_ == JsonLayout::Indented) {
    out += '\n';
    out.append(depth_ * INDENT, ' ');
  }
}

zor::Result<void> JsonLayoutSink::write(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Leaves room for the newlines and indents that are added, about one byte in eight.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    const char c = static_cast<char>(bytes[index]);
    if (in_string_) {
      // Long strings (hex data) are copied in runs.
      std::size_t end = index;
      // The run stops at a quote or a backslash, or at once if the byte before was a backslash, so
      // that each of these is handled one byte at a time below.
      while (end < bytes.size() && !escaped_ && bytes[end] != '"' && bytes[end] != '\\') {
        ++end;
      }
      if (end > index) {
        out.append(reinterpret_cast<const char*>(bytes.data() + index), end - index);
        index = end - 1;
        continue;
      }
      out += c;
      // A quote ends the string only when it is not escaped, and a backslash escapes the next byte
      // unless it is escaped itself: \" keeps the string open, while \\" closes it.
      in_string_ = escaped_ || c != '"';
      escaped_ = !escaped_ && c == '\\';
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      continue;
    }
    const bool closing = c == '}' || c == ']';
    const bool empty_container = just_opened_ && closing;
    // An empty container keeps its brackets together as {}, with no line break between them.
    if (just_opened_) {
      just_opened_ = false;
      if (!closing) {
        newline(out);
      }
    }
    switch (c) {
      case '{':
      case '[':
        out += c;
        ++depth_;
        just_opened_ = true;
        break;
      case '}':
      case ']':
        --depth_;
        if (!empty_container) {
          newline(out);
        }
        out += c;
        if (depth_ == 0) {
          // The outermost closing bracket ends the document with one newline.
          out += '\n';
        }
        break;
      case ',':
        out += c;
        newline(out);
        break;
      case ':':
        out += layout_ == JsonLayout::Indented ? ": " : ":";
        break;
      case '"':
        out += c;
        in_string_ = true;
        break;
      default:
        out += c;
    }
  }
  return target_.write(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
}

std::string dump_json(const nlohmann::ordered_json& document) {
  // An indent of -1 makes nlohmann dump the document on one line.
  const int indent = json_layout() == JsonLayout::Indented ? static_cast<int>(INDENT) : -1;
  return document.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace zorpkg

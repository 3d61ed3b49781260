// The one layout of every JSON document zorpkg prints: indented by two
// spaces ("key": value, empty containers as {} and []), or, with the
// global --compact, on one line. Documents made whole and documents
// streamed in pieces go through the same reflow, so that no command's
// output looks different from another's.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zorpkg {

enum class JsonLayout : std::uint8_t { Indented, Compact };

// Set once from the command line before a command runs.
void set_json_layout(JsonLayout layout) noexcept;
[[nodiscard]] JsonLayout json_layout() noexcept;

// Passes JSON text (one valid object or array, in any layout) on to
// `target`, borrowed for its life, in `layout`, ending in one newline: white
// space between tokens is dropped and written anew; strings pass unchanged.
// Streams: it keeps no more than the piece it is given.
class JsonLayoutSink final : public zor::ByteSink {
 public:
  JsonLayoutSink(zor::ByteSink& target, JsonLayout layout) : target_(target), layout_(layout) {}

  [[nodiscard]] zor::Result<void> write(std::span<const std::uint8_t> bytes) override;

 private:
  void newline(std::string& out) const;

  zor::ByteSink& target_;
  JsonLayout layout_;
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  // An opening bracket was written and nothing after it yet: a closing one
  // next makes an empty container, anything else starts a new line.
  bool just_opened_ = false;
};

// The document's text in json_layout(), ending in a newline; texts that are
// not valid UTF-8 have their bad bytes replaced rather than failing.
// Objects keep their keys in insertion order.
[[nodiscard]] std::string dump_json(const nlohmann::ordered_json& document);

}  // namespace zorpkg

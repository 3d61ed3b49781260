/*
 * Writes indented JSON to a byte sink in pieces. Every value method first calls begin_value, which
 * writes the comma, newline and indentation from counts_ (the member count of each open object or
 * array) unless a key has just been written. Text then goes through put into buffer_, which flush
 * hands to the sink once it reaches PIECE_BYTES. The first sink failure is kept in failure_, after
 * which put and flush do nothing, and finish returns it.
 */
#include <zor/package/json.hpp>

#include "json/hex_text.hpp"
#include "json/json_encode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

namespace zor {
namespace {

constexpr std::size_t INDENT = 2;
// What the writer gathers before it hands a piece to the sink.
constexpr std::size_t PIECE_BYTES = std::size_t{1} << 16U;

}  // namespace

void JsonWriter::key(std::string_view key) {
  begin_value();
  put_escaped(key);
  put(": ");
  after_key_ = true;
  hex_value_ = is_hex_key_ != nullptr && is_hex_key_(key);
}

void JsonWriter::number(std::uint64_t value) {
  // Read before begin_value clears after_key_: a number right after a hex key becomes quoted hex
  // such as "0x4c000", while numbers in an array under that key stay decimal.
  const bool hex = hex_value_ && after_key_;
  begin_value();
  put(hex ? fmt::format("\"{:#x}\"", value) : std::to_string(value));
}

void JsonWriter::null() {
  begin_value();
  put("null");
}

void JsonWriter::text(std::string_view value) {
  begin_value();
  put_escaped(value);
}

void JsonWriter::plain_text(std::string_view value) {
  begin_value();
  put("\"");
  put(value);
  put("\"");
}

void JsonWriter::hex_bytes(std::span<const std::uint8_t> bytes) {
  if (summarise_bytes_) {
    // 64-bit FNV-1a: enough to tell contents apart at a glance, and quick
    // over hundreds of megabytes.
    std::uint64_t hash = 0xcbf29ce484222325U;
    for (const std::uint8_t byte : bytes) {
      hash = (hash ^ byte) * 0x100000001b3U;
    }
    begin_object();
    key("size");
    number(bytes.size());
    key("fnv1a64");
    plain_text(fmt::format("{:#018x}", hash));
    end_object();
    return;
  }
  begin_value();
  put("\"");
  constexpr std::size_t bytes_per_piece = PIECE_BYTES / 2;
  // Each round writes at most PIECE_BYTES / 2 bytes as PIECE_BYTES digits straight into buffer_
  // and then flushes, so the buffer stays under two pieces.
  for (std::size_t done = 0; done < bytes.size() && !failure_; done += bytes_per_piece) {
    const auto part = bytes.subspan(done, std::min(bytes_per_piece, bytes.size() - done));
    const std::size_t filled = buffer_.size();
    buffer_.resize(filled + 2 * part.size());
    put_hex_digits(part, buffer_.data() + filled);
    if (buffer_.size() >= PIECE_BYTES) {
      flush();
    }
  }
  put("\"");
}

zor::Result<void> JsonWriter::finish() {
  put("\n");
  flush();
  if (failure_) {
    return std::unexpected(std::move(*failure_));
  }
  return {};
}

void JsonWriter::open(char bracket) {
  begin_value();
  put(std::string_view(&bracket, 1));
  counts_.push_back(0);
}

void JsonWriter::close(char bracket) {
  // An empty object or array closes right after its opening bracket, as {} or [].
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  if (!empty) {
    put("\n");
    put(std::string(counts_.size() * INDENT, ' '));
  }
  put(std::string_view(&bracket, 1));
}

void JsonWriter::begin_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) {
    return;
  }
  put(counts_.back()++ == 0 ? "\n" : ",\n");
  put(std::string(counts_.size() * INDENT, ' '));
}

void JsonWriter::put_escaped(std::string_view text) {
  put(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void JsonWriter::put(std::string_view text) {
  if (failure_) {
    return;
  }
  buffer_ += text;
  if (buffer_.size() >= PIECE_BYTES) {
    flush();
  }
}

void JsonWriter::flush() {
  if (failure_ || buffer_.empty()) {
    return;
  }
  auto written = sink_.write(std::span(reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()));
  buffer_.clear();
  if (!written) {
    failure_.emplace(std::move(written.error()));
  }
}

}  // namespace zor

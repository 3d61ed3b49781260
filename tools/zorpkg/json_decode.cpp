/*
 * Turns decoded JSON values into model fields and phrases decoding errors with the JSON pointer of
 * the value at fault. JsonPath is a chain of borrowed parents that becomes text only when an error
 * is built; describe, error_at and type_error format the messages. decode for strings and hex byte
 * strings, and decode_unsigned, each check one value. FrameStack keeps the frames of the objects
 * and arrays open during a parse and stores the refusal that stops it.
 */
#include "json_decode.hpp"

#include "json_pointer.hpp"
#include "suggest.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <system_error>

namespace zorpkg {

std::string JsonPath::text() const {
  std::string out;
  append_to(out);
  // Tokens are appended root first, so the path reads from the outermost key inward; the root,
  // which has no parent, adds nothing.
  return displayed_pointer(std::move(out));
}

void JsonPath::append_to(std::string& out) const {
  if (parent_ == nullptr) {
    return;
  }
  // Parents come first: the recursion puts the outermost token at the front.
  parent_->append_to(out);
  if (index_) {
    append_pointer_token(out, std::to_string(*index_));
  } else {
    append_pointer_token(out, key_);
  }
}

namespace json_decode_detail {
namespace {

std::string describe(const JsonScalar& value) {
  switch (value.kind) {
    case JsonScalar::Kind::Null:
      return "null";
    case JsonScalar::Kind::Boolean:
      return "boolean";
    case JsonScalar::Kind::Unsigned:
      // Numbers show their value, so that a range or type error can name it.
      return fmt::format("number {}", value.number);
    case JsonScalar::Kind::OtherNumber:
      return fmt::format("number {}", value.other_number->dump());
    case JsonScalar::Kind::String:
      return "string";
    case JsonScalar::Kind::Object:
      return "object";
    case JsonScalar::Kind::Array:
      return "array";
  }
  // Reached only for a kind that the switch does not list.
  return "value";
}

// The value of each hex digit, and INVALID_DIGIT for every other character:
// a bit above a byte, so that a bad digit shows above the byte it spoils.
constexpr std::uint16_t INVALID_DIGIT = 0x100;
constexpr auto HEX_DIGITS = [] {
  std::array<std::uint16_t, 256> digits{};
  digits.fill(INVALID_DIGIT);
  for (std::uint16_t digit = 0; digit < 10; ++digit) {
    digits['0' + digit] = digit;
  }
  for (std::uint16_t digit = 0; digit < 6; ++digit) {
    digits['a' + digit] = static_cast<std::uint16_t>(10 + digit);
    digits['A' + digit] = static_cast<std::uint16_t>(10 + digit);
  }
  return digits;
}();

std::uint16_t hex_digit(char c) { return HEX_DIGITS[static_cast<unsigned char>(c)]; }

// Two characters as one index, the first in the low byte.
std::size_t pair_index(char first, char second) {
  return static_cast<std::size_t>(static_cast<unsigned char>(first)) |
         (static_cast<std::size_t>(static_cast<unsigned char>(second)) << 8U);
}

// The byte of every pair of hex digits by pair_index, with INVALID_DIGIT
// set for a pair with another character: one look-up per byte (128 KiB,
// made on first use).
const std::array<std::uint16_t, std::size_t{1} << 16U>& hex_pairs() {
  static const auto pairs = [] {
    // The 128 KiB table is built on the heap and kept off the stack; the static pointer keeps it
    // for the program's life, and a local static is initialised once, even when threads race to
    // it.
    auto table = std::make_unique<std::array<std::uint16_t, std::size_t{1} << 16U>>();
    for (std::size_t first = 0; first < 256; ++first) {
      for (std::size_t second = 0; second < 256; ++second) {
        const auto high = HEX_DIGITS[first];
        const auto low = HEX_DIGITS[second];
        (*table)[first | (second << 8U)] =
            (high | low) & INVALID_DIGIT ? INVALID_DIGIT : static_cast<std::uint16_t>((high << 4U) | low);
      }
    }
    return table;
  }();
  return *pairs;
}

}  // namespace

zor::PackageError error_at(const JsonPath& path, std::string_view detail) {
  return zor::PackageError::invalid(fmt::format("{}: {}", path.text(), detail));
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> known) {
  const auto nearest = nearest_name(key, known);
  // nearest_name may find no close name, and then the message stays plain.
  return nearest ? fmt::format("unknown field (did you mean \"{}\"?)", *nearest) : std::string("unknown field");
}

zor::PackageError type_error(const JsonPath& path, std::string_view expected, const JsonScalar& found) {
  return error_at(path, fmt::format("expected {}, found {}", expected, describe(found)));
}

bool FrameStack::open(bool is_object) {
  // The new frame comes from the frame on top, which stays beneath it.
  auto frame = top().open(is_object);
  if (!frame) {
    return keep(std::unexpected(std::move(frame.error())));
  }
  owned_.push_back(std::move(*frame));
  frames_.push_back(owned_.back().get());
  return true;
}

void FrameStack::close() noexcept {
  // The pointer and its owner are popped together, so frames_ and owned_ stay paired; the pointer
  // goes first, so no entry names a freed frame.
  frames_.pop_back();
  owned_.pop_back();
}

bool FrameStack::keep(Result<void> stored) {
  if (!stored) {
    // A later refusal replaces an earlier one; returning false lets the caller stop at this one.
    refusal_.emplace(std::move(stored.error()));
    return false;
  }
  return true;
}

Result<void> decode(const JsonScalar& value, std::string& out, const JsonPath& path) {
  if (!value.is_string()) {
    return std::unexpected(type_error(path, "a string", value));
  }
  out = value.text;
  return {};
}

Result<void> decode(const JsonScalar& value, std::vector<std::uint8_t>& out, const JsonPath& path) {
  if (!value.is_string()) {
    return std::unexpected(type_error(path, "a hex string", value));
  }
  const std::string_view hex = value.text;
  // The length is checked before the resize, so every byte has two digits: "abc" is refused here.
  if (hex.size() % 2 != 0) {
    return std::unexpected(error_at(path, "odd number of hex digits"));
  }
  out.resize(hex.size() / 2);
  // Bad digits are gathered and looked for only when there was one, so that
  // the loop is a table look-up per byte.
  // (Plain pointers: stores through the vector would make the compiler
  // reload its bounds for every byte.)
  const auto& pairs = hex_pairs();
  const char* digits = hex.data();
  std::uint8_t* bytes = out.data();
  const std::size_t count = out.size();
  std::uint16_t spoiled = 0;
  for (std::size_t index = 0; index < count; ++index) {
    // Byte i comes from digits 2i and 2i+1; an entry with a bad digit stores 0 in the byte and
    // sets the bit in spoiled.
    const auto pair = pairs[pair_index(digits[2 * index], digits[2 * index + 1])];
    spoiled |= pair;
    bytes[index] = static_cast<std::uint8_t>(pair);
  }
  // When this fails, out has already been resized and filled.
  if ((spoiled & INVALID_DIGIT) != 0) {
    // The offset counts characters of the string: in "0g12" the bad 'g' is at offset 1.
    const auto bad = std::ranges::find_if(hex, [](char c) { return hex_digit(c) == INVALID_DIGIT; });
    return std::unexpected(
        error_at(path, fmt::format("invalid hex digit at offset {}", bad - hex.begin())));
  }
  return {};
}

Result<std::uint64_t> decode_unsigned(const JsonScalar& value, std::uint64_t max, std::string_view width,
                                      const JsonPath& path) {
  const auto out_of_range = [&](const auto& shown) {
    return std::unexpected(error_at(path, fmt::format("{} is out of range for {}", shown, width)));
  };
  if (value.kind == JsonScalar::Kind::Unsigned) {
    // For a 32-bit field, max is 4294967295, so 4294967296 is out of range.
    if (value.number > max) {
      return out_of_range(value.number);
    }
    return value.number;
  }
  if (value.kind == JsonScalar::Kind::OtherNumber && value.other_number->is_number_integer()) {
    const auto& number = *value.other_number;
    // A non-negative integer here is one that the parser took as signed, such as -0; it is decoded
    // again as unsigned.
    if (number.get<std::int64_t>() >= 0) {  // "-0"
      return decode_unsigned(JsonScalar::unsigned_number(number.get<std::uint64_t>()),
                             max, width, path);
    }
    // A negative integer is reported as out of range, with its own text.
    return out_of_range(number.dump());
  }
  if (value.is_string()) {
    // "0x" and hex digits, as dump --hex writes addresses and sizes.
    const std::string_view text = value.text;
    // At least one digit must follow the prefix: "0x" alone ends as a type error.
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
      std::uint64_t number = 0;
      const auto* digits_end = text.data() + text.size();
      const auto [end, error] = std::from_chars(text.data() + 2, digits_end, number, 16);
      // All the digits were read but they hold more than 64 bits: "0x10000000000000000" is out of
      // range.
      if (end == digits_end && error == std::errc::result_out_of_range) {
        return out_of_range(text);
      }
      if (end == digits_end && error == std::errc{}) {
        if (number > max) {
          // For example, "0x100000000" for a 32-bit field.
          return out_of_range(text);
        }
        return number;
      }
    }
  }
  // Floats and booleans end here, and so do strings with bad or trailing characters, such as
  // "0x4c000 " or "4c000".
  return std::unexpected(
      type_error(path, fmt::format("an {} integer (or hex string such as \"0x4c000\")", width), value));
}

}  // namespace json_decode_detail
}  // namespace zorpkg

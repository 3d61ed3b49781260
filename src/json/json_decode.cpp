/*
 * Support for the JSON decoder: readable paths of values, the wording of decode errors, the stack
 * of frames that routes each parse event to the object being filled, and the decoding of leaf
 * values (strings, hex byte strings, unsigned integers within a width). FrameStack takes key,
 * scalar, open and close events in parse order; an unknown key or a refused container puts it into
 * skipping, which counts nesting depth until the skipped value closes. Each error goes to a faults
 * collector, letting decoding go on, or is kept as the one refusal that stops it.
 */
#include "json/json_decode.hpp"

#include "base/abbreviated.hpp"
#include "json/json_pointer.hpp"

#include <zor/package/suggest.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zor {

// The tokens are gathered root first by recursing through parent links, then the whole pointer is
// formatted by displayed_pointer.
std::string JsonPath::text() const {
  std::string out;
  append_to(out);
  return displayed_pointer(std::move(out));
}

void JsonPath::append_to(std::string& out) const {
  // The root has no parent and adds no token, so the root's pointer is empty before display.
  if (parent_ == nullptr) {
    return;
  }
  parent_->append_to(out);
  // An array element's token is its decimal index, e.g. the third element gives "2"; an object
  // member's token is its key.
  if (index_) {
    append_pointer_token(out, std::to_string(*index_));
  } else {
    // A key of megabytes is shown by its start: the path is read by people.
    append_pointer_token(out, abbreviated(key_));
  }
}

namespace json_decode_detail {
namespace {

// Names what was found in a type error; an Unsigned number shows its value, e.g. 7 gives "number
// 7", and other numbers show their shortened dump.
std::string describe(const JsonScalar& value) {
  switch (value.kind) {
    case JsonScalar::Kind::Null:
      return "null";
    case JsonScalar::Kind::Boolean:
      return "boolean";
    case JsonScalar::Kind::Unsigned:
      return fmt::format("number {}", value.number);
    case JsonScalar::Kind::OtherNumber:
      return fmt::format("number {}", abbreviated(value.other_number->dump()));
    case JsonScalar::Kind::String:
      return "string";
    case JsonScalar::Kind::Object:
      return "object";
    case JsonScalar::Kind::Array:
      return "array";
  }
  return "value";
}

// The value of each hex digit, and INVALID_DIGIT for every other character:
// a bit above a byte, so that a bad digit shows above the byte it spoils.
constexpr std::uint16_t INVALID_DIGIT = 0x100;
// Built at compile time: all 256 entries start as INVALID_DIGIT, then '0' to '9' map to 0 to 9 and
// both cases of 'a' to 'f' to 10 to 15.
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

// The cast to unsigned char keeps bytes above 0x7f, negative as char, inside the table.
std::uint16_t hex_digit(char c) { return HEX_DIGITS[static_cast<unsigned char>(c)]; }

// Decodes the hex digit pairs of `digits` into `bytes`, one per pair;
// returns whether all were hex digits (`bytes` holds garbage when not).
bool decode_pairs(const char* digits, std::uint8_t* bytes, std::size_t count) {
  std::uint16_t spoiled = 0;
  for (std::size_t index = 0; index < count; ++index) {
    // An invalid digit's 0x100 ends up at 0x1000 or 0x100, above the low byte either way, e.g.
    // "4g" gives 0x40 | 0x100 = 0x140, stored truncated as 0x40.
    const auto pair = static_cast<std::uint16_t>((hex_digit(digits[2 * index]) << 4U) | hex_digit(digits[2 * index + 1]));
    // OR-ing every pair keeps any high bit ever set, so one test after the loop covers all the
    // digits.
    spoiled |= pair;
    bytes[index] = static_cast<std::uint8_t>(pair);
  }
  return spoiled <= 0xffU;  // a bad digit sets a bit above the byte
}

#if defined(__SSE2__)
// The same sixteen bytes at a time, for tile data.
bool decode_hex(const char* digits, std::uint8_t* bytes, std::size_t count) {
  // Each pass reads 32 characters in two 16-byte loads and writes 16 bytes.
  constexpr std::size_t BLOCK = 16;
  const __m128i zero_digit = _mm_set1_epi8('0');
  const __m128i lower_a = _mm_set1_epi8('a');
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i five = _mm_set1_epi8(5);
  const __m128i ten = _mm_set1_epi8(10);
  const __m128i low_bytes = _mm_set1_epi16(0xff);
  __m128i spoiled = _mm_setzero_si128();
  // The values of sixteen characters, noting in `spoiled` those that are
  // no hex digits ("at most n" as "the unsigned minimum with n is itself").
  const auto values = [&](__m128i characters) {
    // Subtracting '0' maps digits to 0 to 9; OR-ing 0x20 lower-cases a letter and subtracting 'a'
    // maps a to f onto 0 to 5, other characters wrapping to larger bytes.
    const __m128i digit = _mm_sub_epi8(characters, zero_digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(characters, case_bit), lower_a);
    // The unsigned minimum equals the value only when it is at most 9 (or 5), so each compare sets
    // 0xff exactly in the lanes of digits or of letters.
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit);
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, five), letter);
    spoiled = _mm_or_si128(spoiled, _mm_cmpeq_epi8(_mm_or_si128(is_digit, is_letter), _mm_setzero_si128()));
    // Lanes that are neither come out as zero; letters add ten, e.g. 'C' gives (0x43 | 0x20) -
    // 0x61 = 2, plus 10 = 12.
    return _mm_or_si128(_mm_and_si128(is_digit, digit), _mm_and_si128(is_letter, _mm_add_epi8(letter, ten)));
  };
  // Each 16-bit lane holds a pair, its first digit in the low byte.
  const auto pairs = [&](__m128i value) {
    // The first digit, masked from the low byte, is shifted up four bits and the second comes down
    // from the high byte, so each lane holds 0 to 255.
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, low_bytes), 4), _mm_srli_epi16(value, 8));
  };
  std::size_t index = 0;
  for (; index + BLOCK <= count; index += BLOCK) {
    const auto* block = digits + 2 * index;
    const __m128i first = values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)));
    const __m128i second = values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + BLOCK)));
    // Packing narrows the sixteen 16-bit lanes of both halves to sixteen bytes in order; no lane
    // exceeds 0xff, so saturation leaves them as they are.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + index), _mm_packus_epi16(pairs(first), pairs(second)));
  }
  // The last count mod 16 bytes take the scalar loop, e.g. 20 bytes make one block and four pairs.
  const bool tail_good = decode_pairs(digits + 2 * index, bytes + index, count - index);
  // movemask gathers the top bit of each byte of spoiled; any set bit marks a bad character in
  // some block.
  return tail_good && _mm_movemask_epi8(spoiled) == 0;
}
#else
bool decode_hex(const char* digits, std::uint8_t* bytes, std::size_t count) {
  return decode_pairs(digits, bytes, count);
}
#endif

}  // namespace

// Every positional error is an invalid-package error led by the displayed path and a colon.
zor::PackageError error_at(const JsonPath& path, std::string_view detail) {
  return zor::PackageError::invalid(fmt::format("{}: {}", path.text(), detail));
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> known) {
  const auto nearest = nearest_name(key, known);
  return nearest ? fmt::format("unknown field (did you mean \"{}\"?)", *nearest) : std::string("unknown field");
}

zor::PackageError type_error(const JsonPath& path, std::string_view expected, const JsonScalar& found) {
  return error_at(path, fmt::format("expected {}, found {}", expected, describe(found)));
}

// Counts nesting while a value is skipped: opens add one, close takes one, and the skip ends at
// zero. After an unknown key, skip_next_ makes the next value the one skipped: a container starts
// at depth 1, while a scalar just uses up the flag at depth 0.
bool FrameStack::skipping(bool opens) {
  if (skipped_depth_ > 0) {
    skipped_depth_ += opens ? 1 : 0;
    return true;
  }
  if (skip_next_) {
    skip_next_ = false;
    skipped_depth_ = opens ? 1 : 0;
    return true;
  }
  return false;
}

// Keys inside a skipped value are not looked up. An unknown key sets skip_next_ so that its value
// is skipped, and its error passes through keep like any other.
bool FrameStack::key(std::string_view key) {
  if (skipped_depth_ > 0) {
    return true;
  }
  auto known = top().key(key);
  skip_next_ = !known;
  return keep(std::move(known));
}

// During a skip the top frame's own path is reported, since the skipped value has no frame of its
// own.
std::string FrameStack::current_path() const {
  return skip_next_ || skipped_depth_ > 0 ? top().path() : top().next_path();
}

bool FrameStack::scalar(const JsonScalar& value) {
  return skipping(false) || keep(top().scalar(value));
}

// A refused container is skipped whole: depth 1 sends its contents and its closing event to the
// skip counter, while its refusal goes through keep.
bool FrameStack::open(bool is_object) {
  if (skipping(true)) {
    return true;
  }
  auto frame = top().open(is_object);
  if (!frame) {
    skipped_depth_ = 1;
    return keep(zor::forward_error(std::move(frame)));
  }
  // owned_ holds the frames and frames_ their pointers in the same order; open pushes both and
  // close pops both.
  owned_.push_back(std::move(*frame));
  frames_.push_back(owned_.back().get());
  return true;
}

void FrameStack::close() noexcept {
  if (skipped_depth_ > 0) {
    --skipped_depth_;
    return;
  }
  // The pointer is popped before its owner, so frames_ never holds a pointer to a destroyed frame.
  frames_.pop_back();
  owned_.pop_back();
}

// With a faults collector each error is recorded and true is returned; without one the first error
// becomes the refusal and false is returned.
bool FrameStack::keep(Result<void> stored) {
  if (stored) {
    return true;
  }
  if (faults_ != nullptr) {
    faults_->fault(std::move(stored.error()));
    return true;
  }
  refusal_.emplace(std::move(stored.error()));
  return false;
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
  // An odd count cannot split into pairs, e.g. "abc".
  if (hex.size() % 2 != 0) {
    return std::unexpected(error_at(path, "odd number of hex digits"));
  }
  // Sized first so decode_hex writes in place, e.g. "0aff" yields the two bytes 0x0a and 0xff.
  out.resize(hex.size() / 2);
  if (!decode_hex(hex.data(), out.data(), out.size())) {
    // The fast path says only that some character was bad, so the text is searched again for the
    // first one to report its offset, e.g. "0z" gives offset 1.
    const auto bad = std::ranges::find_if(hex, [](char c) { return hex_digit(c) == INVALID_DIGIT; });
    return std::unexpected(
        error_at(path, fmt::format("invalid hex digit at offset {}", bad - hex.begin())));
  }
  return {};
}

Result<std::uint64_t> decode_unsigned(const JsonScalar& value, std::uint64_t max, std::string_view width,
                                      const JsonPath& path) {
  const auto out_of_range = [&](const auto& shown) {
    // The offending value is formatted and then shortened, so a huge number or string keeps the
    // message short.
    return std::unexpected(error_at(path, fmt::format("{} is out of range for {}", abbreviated(fmt::format("{}", shown)), width)));
  };
  if (value.kind == JsonScalar::Kind::Unsigned) {
    if (value.number > max) {
      return out_of_range(value.number);
    }
    return value.number;
  }
  // An integer not classified as Unsigned arrives as OtherNumber; one that is not negative is
  // decoded again as Unsigned, while a negative one is out of range.
  if (value.kind == JsonScalar::Kind::OtherNumber && value.other_number->is_number_integer()) {
    const auto& number = *value.other_number;
    if (number.get<std::int64_t>() >= 0) {  // "-0"
      return decode_unsigned(JsonScalar::unsigned_number(number.get<std::uint64_t>()),
                             max, width, path);
    }
    return out_of_range(number.dump());
  }
  if (value.is_string()) {
    // "0x" and hex digits, as dump --hex writes addresses and sizes.
    const std::string_view text = value.text;
    // At least one character must follow the prefix, so "0x" alone falls through to the type
    // error.
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
      std::uint64_t number = 0;
      const auto* digits_end = text.data() + text.size();
      const auto [end, error] = std::from_chars(text.data() + 2, digits_end, number, 16);
      // All the digits were taken but overflow 64 bits, e.g. "0x10000000000000000", which is out
      // of range rather than a type error.
      if (end == digits_end && error == std::errc::result_out_of_range) {
        return out_of_range(text);
      }
      // Any non-hex character after the prefix leaves end short of the text and falls through to
      // the type error.
      if (end == digits_end && error == std::errc{}) {
        if (number > max) {
          return out_of_range(text);
        }
        return number;
      }
    }
  }
  // Anything else, such as a boolean, a fraction or another string, is a type error that names the
  // width and the hex form also accepted.
  return std::unexpected(
      type_error(path, fmt::format("an {} integer (or hex string such as \"0x4c000\")", width), value));
}

}  // namespace json_decode_detail
}  // namespace zor

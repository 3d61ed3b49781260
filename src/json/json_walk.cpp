#include "json/json_walk.hpp"

#include <simdjson.h>

#include <type_traits>
#include <utility>

namespace zor::json_walk {
namespace {

// The structural index of the text is built by the code for this processor
// that the parser's library picks when it runs; what follows only steps
// through it.
namespace ondemand = simdjson::ondemand;

// The parser reads ahead in wide words up to its padding past the text.
static_assert(BYTE_PADDING >= simdjson::SIMDJSON_PADDING);

class Walk {
 public:
  explicit Walk(Target& target) : target_(target) {}

  template <class Value>
  Step value(Value& value) {
    ondemand::json_type type{};
    if (value.type().get(type) != simdjson::SUCCESS) {
      return Step::NotTaken;
    }
    if (type == ondemand::json_type::object) {
      return object(value);
    }
    if (type == ondemand::json_type::array) {
      return array(value);
    }
    if constexpr (std::is_same_v<decltype(value.raw_json_token()), std::string_view>) {
      return target_.scalar(value.raw_json_token());
    } else {  // the document's
      std::string_view token;
      if (value.raw_json_token().get(token) != simdjson::SUCCESS) {
        return Step::NotTaken;
      }
      return target_.scalar(token);
    }
  }

 private:
  template <class Value>
  Step object(Value& value) {
    if (const auto step = target_.open(true); step != Step::Go) {
      return step;
    }
    ondemand::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
      return Step::NotTaken;
    }
    for (auto member : object) {
      ondemand::field field;
      if (std::move(member).get(field) != simdjson::SUCCESS) {
        return Step::NotTaken;
      }
      if (const auto step = target_.key(field.key().raw()); step != Step::Go) {
        return step;
      }
      if (const auto step = this->value(field.value()); step != Step::Go) {
        return step;
      }
    }
    target_.close();
    return Step::Go;
  }

  template <class Value>
  Step array(Value& value) {
    if (const auto step = target_.open(false); step != Step::Go) {
      return step;
    }
    ondemand::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) {
      return Step::NotTaken;
    }
    for (auto found : array) {
      ondemand::value element;
      if (std::move(found).get(element) != simdjson::SUCCESS) {
        return Step::NotTaken;
      }
      if (const auto step = this->value(element); step != Step::Go) {
        return step;
      }
    }
    target_.close();
    return Step::Go;
  }

  Target& target_;
};

}  // namespace

Step walk(PaddedBytes text, Target& target) {
  ondemand::parser parser;
  ondemand::document root;
  const auto bytes = text.text();
  if (parser.iterate(bytes.data(), bytes.size(), bytes.size() + BYTE_PADDING).get(root) != simdjson::SUCCESS) {
    return Step::NotTaken;
  }
  const auto step = Walk(target).value(root);
  // Past the last token there is no location; trailing content has one.
  if (step == Step::Go && root.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return Step::NotTaken;
  }
  return step;
}

}  // namespace zor::json_walk

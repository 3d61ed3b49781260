// A package message as owned or borrowed records.
#pragma once

#include "format/wire_reader.hpp"

#include <zor/package/model.hpp>

namespace zor {

// Checks the header, the UTF-8 of every text and every enumerator, and
// returns the records: owned ones copy each text and byte vector once,
// borrowed ones point into the message's words. Fails with Invalid (header),
// Utf8 or SchemaEnum, located at the element; a pointer that cannot be
// followed throws kj::Exception. Compiled for both storages.
template <Storage S>
[[nodiscard]] Result<BasicApplication<S>> decode_application(WireStruct root);

}  // namespace zor

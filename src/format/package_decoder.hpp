// A package message as owned or borrowed records.
#pragma once

#include <zor/package/model.hpp>

#include "application.capnp.h"

namespace zor {

// Checks the header, the UTF-8 of every text and every enumerator, and
// returns the records: owned ones copy each text and byte vector once,
// borrowed ones point into the message's words. Fails with Invalid (header),
// Utf8 or SchemaEnum, located at the element; the message layer throws
// kj::Exception for a pointer it cannot follow. Compiled for both storages.
template <Storage S>
[[nodiscard]] Result<BasicApplication<S>> decode_application(schema::Application::Reader root);

}  // namespace zor

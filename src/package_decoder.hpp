// A package message as borrowed records.
#pragma once

#include <zor/package/model.hpp>

#include "application.capnp.h"

namespace zor {

// Checks the header, the UTF-8 of every text and every enumerator, and
// returns the records, whose texts and bytes point into the message's words.
// Fails with Invalid (header), Utf8 or SchemaEnum, located at the element;
// the message layer throws kj::Exception for a pointer it cannot follow.
[[nodiscard]] Result<ApplicationView> decode_application(schema::Application::Reader root);

}  // namespace zor

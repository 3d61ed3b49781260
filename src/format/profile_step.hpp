// Conversion of profile steps between the model and their message form,
// shared by package profile plans and profile report samples.
#pragma once

#include "format/message_limits.hpp"
#include "format/wire_reader.hpp"

#include <zor/package/model.hpp>

#include "profile_common.capnp.h"

namespace zor {

// Fills `output`, a step the caller has already allocated. Texts and both
// lists are always created, also when empty, and the step's objects are
// allocated in a fixed order (operation, kernel, metadata list, each entry's
// name and value, exchange activity list), so equal steps give equal bytes.
void write_profile_step(schema::Step::Builder output, const ProfileStep& step);

// Reads `input`, a schema Step, field by field into `step`, a
// default-constructed step, and stops at the first fault: a pointer that
// cannot be followed (thrown as kj::Exception), a text that is not UTF-8, or
// a kind that its enumeration does not define. On a fault `step` holds what
// was read before it. A borrowed step points into the message's words.
template <Storage S>
[[nodiscard]] Result<void> read_profile_step(WireStruct input, BasicProfileStep<S>& step);

// Adds the lengths of `step` to `check`.
void check_step_sizes(SizeCheck& check, const ProfileStep& step);

}  // namespace zor

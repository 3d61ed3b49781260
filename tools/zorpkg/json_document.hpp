// JSON documents that a command builds whole before it prints them (the
// verdicts of validate, the differences of diff); whole packages are
// streamed through zor::JsonWriter instead.
#pragma once

#include "json_layout.hpp"  // dump_json

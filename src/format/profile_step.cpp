/*
 * Converts profile steps between the model and the message. write_profile_step fills a builder in
 * a fixed order, read_profile_step reads a WireStruct field by field into an owned or borrowed
 * step, and check_step_sizes adds a step's lengths to a SizeCheck before writing. The
 * static_asserts tie each model enumerator to the schema enumerator of the same number. Because of
 * them, writing can cast a model kind straight to the schema kind, and reading can cast a number
 * back once read_enum has checked it against the highest model enumerator.
 */
#include "format/profile_step.hpp"

#include "format/message_input.hpp"
#include "format/message_output.hpp"

#include <zor/package/fields.hpp>

#include <utility>

#include <fmt/format.h>

namespace zor {
namespace {

// Model and message enumerators share their numbers.
static_assert(std::to_underlying(schema::StepKind::EXCHANGE) == std::to_underlying(ProfileStepKind::Exchange));
static_assert(std::to_underlying(schema::StepKind::COMPUTE) == std::to_underlying(ProfileStepKind::Compute));
static_assert(std::to_underlying(schema::StepKind::SYNCHRONIZATION) ==
              std::to_underlying(ProfileStepKind::Synchronization));
static_assert(std::to_underlying(schema::StepKind::IDLE) == std::to_underlying(ProfileStepKind::Idle));
static_assert(std::to_underlying(schema::ExchangeActivityKind::SEND) ==
              std::to_underlying(ExchangeActivityKind::Send));
static_assert(std::to_underlying(schema::ExchangeActivityKind::RECEIVE) ==
              std::to_underlying(ExchangeActivityKind::Receive));
static_assert(std::to_underlying(schema::ExchangeActivityKind::PARTNER_BUSY) ==
              std::to_underlying(ExchangeActivityKind::PartnerBusy));

// The model enumerator of a stored value, or SchemaEnum when `Model` has no
// enumerator of that value; `last` is its highest enumerator.
template <class Model>
Result<Model> read_enum(std::uint16_t value, Model last) {
  // The check refuses only values above `last`. For example, with `last` = ProfileStepKind::Idle,
  // a stored number one above Idle's is refused with SchemaEnumError, and the detail names the
  // model's range of values.
  if (value > std::to_underlying(last)) {
    return std::unexpected(PackageError(SchemaEnumError{.value = value})
                               .with_detail(fmt::format("{} has the values 0 to {}",
                                                        fields::Enumerators<Model>::name, std::to_underlying(last))));
  }
  // This cast is reached only for values from 0 to `last`.
  return static_cast<Model>(value);
}

// Both texts go through RecordReader, so a text that is not UTF-8 is reported under "name" or
// "value". In a borrowed entry, the texts point into the message's words.
template <Storage S>
Result<void> read_metadata(WireStruct input, BasicProfileMetadata<S>& entry) {
  static const auto name = pointer_field<schema::Metadata>("name");
  static const auto value = pointer_field<schema::Metadata>("value");
  RecordReader fields;
  fields.text("name", entry.name, input, name);
  fields.text("value", entry.value, input, value);
  return std::move(fields).finish();
}

// Only the kind can fail, since it is a stored number checked against PartnerBusy as the highest
// activity enumerator. The two cycles are plain numbers, set whatever the kind read gives.
Result<void> read_exchange_activity(WireStruct input, ProfileExchangeActivity& activity) {
  static const auto kind = data_field<schema::ExchangeActivity>("kind");
  static const auto start_cycle = data_field<schema::ExchangeActivity>("startCycle");
  static const auto end_cycle = data_field<schema::ExchangeActivity>("endCycle");
  RecordReader fields;
  fields.read("kind", activity.kind,
              [&] { return read_enum(input.number<std::uint16_t>(kind), ExchangeActivityKind::PartnerBusy); });
  activity.start_cycle = input.number<std::uint32_t>(start_cycle);
  activity.end_cycle = input.number<std::uint32_t>(end_cycle);
  return std::move(fields).finish();
}

// The name is set before the value, matching the allocation order that write_profile_step's
// contract fixes for each entry.
void write_metadata(schema::Metadata::Builder output, const ProfileMetadata& entry) {
  output.setName(as_text(entry.name));
  output.setValue(as_text(entry.value));
}

void write_exchange_activity(schema::ExchangeActivity::Builder output, const ProfileExchangeActivity& activity) {
  // This cast relies on the static_asserts above, which give model and schema enumerators the same
  // numbers.
  output.setKind(static_cast<schema::ExchangeActivityKind>(activity.kind));
  output.setStartCycle(activity.start_cycle);
  output.setEndCycle(activity.end_cycle);
}

}  // namespace

// The numbers and the kind live in the step's data section and allocate nothing. The allocation
// order is therefore set only by the texts and lists: operation, kernel, the metadata list with
// each entry's name and value, and then the activity list.
void write_profile_step(schema::Step::Builder output, const ProfileStep& step) {
  output.setLocalIndex(step.local_index);
  output.setPhase(step.phase);
  output.setEpoch(step.epoch);
  output.setOperation(as_text(step.operation));
  output.setKind(static_cast<schema::StepKind>(step.kind));
  output.setKernel(as_text(step.kernel));
  output.setExchangeEventCycles(step.exchange_event_cycles);

  // Both lists are initialised even at length 0, so a reader finds an empty list rather than a
  // null pointer, and equal steps give equal bytes.
  write_each(output.initMetadata(stored_length(step.metadata.size())), step.metadata, write_metadata);
  write_each(output.initExchangeActivities(stored_length(step.exchange_activities.size())), step.exchange_activities,
             write_exchange_activity);
}

// The plain numbers are read directly. Every field that follows a pointer or holds an enumerator
// goes through RecordReader, so a fault carries the field's name.
template <Storage S>
Result<void> read_profile_step(WireStruct input, BasicProfileStep<S>& step) {
  static const auto local_index = data_field<schema::Step>("localIndex");
  static const auto phase = data_field<schema::Step>("phase");
  static const auto epoch = data_field<schema::Step>("epoch");
  static const auto operation = pointer_field<schema::Step>("operation");
  static const auto kind = data_field<schema::Step>("kind");
  static const auto kernel = pointer_field<schema::Step>("kernel");
  static const auto metadata = pointer_field<schema::Step>("metadata");
  static const auto exchange_activities = pointer_field<schema::Step>("exchangeActivities");
  static const auto exchange_event_cycles = data_field<schema::Step>("exchangeEventCycles");
  step.local_index = input.number<std::uint32_t>(local_index);
  step.phase = input.number<std::uint32_t>(phase);
  step.epoch = input.number<std::uint32_t>(epoch);
  RecordReader fields;
  fields.text("operation", step.operation, input, operation);
  // ProfileStepKind::Idle is passed as the highest step enumerator, so any stored kind above its
  // number is refused.
  fields.read("kind", step.kind, [&] { return read_enum(input.number<std::uint16_t>(kind), ProfileStepKind::Idle); });
  fields.text("kernel", step.kernel, input, kernel);
  fields.each("metadata", step.metadata, [&] { return input.structs(metadata); }, read_metadata<S>);
  fields.each("exchange_activities", step.exchange_activities, [&] { return input.structs(exchange_activities); },
              read_exchange_activity);
  step.exchange_event_cycles = input.number<std::uint32_t>(exchange_event_cycles);
  return std::move(fields).finish();
}

// Both storages are instantiated here, because the header declares the template without its body.
// read_sample uses the owned one.
template Result<void> read_profile_step<Owned>(WireStruct, ProfileStep&);
template Result<void> read_profile_step<Borrowed>(WireStruct, ProfileStepView&);

// The checks mirror what write_profile_step allocates: the two texts, the metadata list, each
// entry's two texts, and the activity list. Activities hold no texts, so only their count is
// checked.
void check_step_sizes(SizeCheck& check, const ProfileStep& step) {
  check.text(step.operation);
  check.text(step.kernel);
  check.structs<schema::Metadata>(step.metadata);
  for (const auto& entry : step.metadata) {
    check.text(entry.name);
    check.text(entry.value);
  }
  check.structs<schema::ExchangeActivity>(step.exchange_activities);
}

}  // namespace zor

// The names of every model record, its fields and the enumerators, with
// member pointers in declaration order; owned and borrowed records share
// their tables. Everything that shows or parses a
// record field by field (debug text, JSON) walks these tables, so the forms
// cannot disagree with each other or fall behind the model.
#pragma once

#include <zor/package/model.hpp>

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

namespace zor::fields {

// One field of a record: its name in the model (and in zorpkg's JSON) and
// the member it names.
template <class Owner, class Member>
struct Field {
  // Written before ": " in the debug text of a record and used as the field's key in zorpkg's JSON
  // form, so renaming it changes both outputs together.
  std::string_view name;  // lower snake case, as declared
  // A pointer to data member; the debug text reads a field as record.*(field.member), so one Field
  // serves every object of type Owner.
  Member Owner::*member;  // the member it reads and writes
};

// Specialised for every record: its type name and its fields in declaration
// order.
template <class T>
struct RecordFields;

// A model record, that is a type with a RecordFields table.
template <class T>
concept Record = requires {
  RecordFields<T>::name;
  RecordFields<T>::fields;
};

// Partial specialisation over Storage, so the owned and the borrowed segment share one table; each
// member pointer is taken from BasicSegment<S> and therefore has that storage's member type.
template <Storage S>
struct RecordFields<BasicSegment<S>> {
  // Printed first by the record operator<<, giving text such as "Segment { address: 311296, ...
  // }".
  static constexpr std::string_view name = "Segment";
  // A tuple, not an array, because each Field has a different Member type; Field{...} deduces
  // Owner and Member from the member pointer, and std::apply in the debug text folds over the
  // entries left to right, so this order is the order fields are written.
  static constexpr std::tuple fields{
      Field{"address", &BasicSegment<S>::address},
      Field{"memory_size", &BasicSegment<S>::memory_size},
      Field{"data", &BasicSegment<S>::data},
      Field{"flags", &BasicSegment<S>::flags},
  };
};

// Its segments field is a list of BasicSegment<S>; when the debug text reaches an element, it
// writes it through out << value, which picks the record operator<< again, so nested records print
// with their own tables.
template <Storage S>
struct RecordFields<BasicTileImage<S>> {
  static constexpr std::string_view name = "TileImage";
  static constexpr std::tuple fields{
      Field{"physical_tile", &BasicTileImage<S>::physical_tile},
      Field{"entry_point", &BasicTileImage<S>::entry_point},
      Field{"command_address", &BasicTileImage<S>::command_address},
      Field{"diagnostic_address", &BasicTileImage<S>::diagnostic_address},
      Field{"segments", &BasicTileImage<S>::segments},
  };
};

// A full specialisation: RegionSlice is a single type, not one per Storage, so owned and borrowed
// bindings hold the same slice records.
template <>
struct RecordFields<RegionSlice> {
  static constexpr std::string_view name = "RegionSlice";
  static constexpr std::tuple fields{
      Field{"tile", &RegionSlice::tile},
      Field{"tile_address", &RegionSlice::tile_address},
      Field{"file_offset", &RegionSlice::file_offset},
      Field{"size", &RegionSlice::size},
  };
};

// The slices field is a list of RegionSlice, which the table above covers, so a binding's debug
// text includes every slice in full.
template <Storage S>
struct RecordFields<BasicBinding<S>> {
  static constexpr std::string_view name = "Binding";
  static constexpr std::tuple fields{
      Field{"name", &BasicBinding<S>::name},
      Field{"dtype", &BasicBinding<S>::dtype},
      Field{"shape", &BasicBinding<S>::shape},
      Field{"slices", &BasicBinding<S>::slices},
  };
};

// A plain type like HostSlice below; both appear inside the host exchange tables, which are
// templated.
template <>
struct RecordFields<HostPage> {
  static constexpr std::string_view name = "HostPage";
  static constexpr std::tuple fields{
      Field{"index", &HostPage::index},
      Field{"size", &HostPage::size},
  };
};

template <>
struct RecordFields<HostSlice> {
  static constexpr std::string_view name = "HostSlice";
  static constexpr std::tuple fields{
      Field{"page", &HostSlice::page},
      Field{"page_offset", &HostSlice::page_offset},
      Field{"file_offset", &HostSlice::file_offset},
      Field{"size", &HostSlice::size},
  };
};

// Eight fields; the two batch-end lists come last, so a field added to the model has to be
// inserted at its declared position here, or the JSON and debug forms will list it out of order.
template <Storage S>
struct RecordFields<BasicHostCall<S>> {
  static constexpr std::string_view name = "HostCall";
  static constexpr std::tuple fields{
      Field{"name", &BasicHostCall<S>::name},
      Field{"command", &BasicHostCall<S>::command},
      Field{"phases", &BasicHostCall<S>::phases},
      Field{"inputs", &BasicHostCall<S>::inputs},
      Field{"outputs", &BasicHostCall<S>::outputs},
      Field{"invocations", &BasicHostCall<S>::invocations},
      Field{"input_batch_ends", &BasicHostCall<S>::input_batch_ends},
      Field{"output_batch_ends", &BasicHostCall<S>::output_batch_ends},
  };
};

// The calls field holds BasicHostCall<S>, so this table and the one above must take the same
// Storage for a borrowed exchange to print.
template <Storage S>
struct RecordFields<BasicHostExchange<S>> {
  static constexpr std::string_view name = "HostExchange";
  static constexpr std::tuple fields{
      Field{"startup_mark", &BasicHostExchange<S>::startup_mark},
      Field{"command_page", &BasicHostExchange<S>::command_page},
      Field{"command_offset", &BasicHostExchange<S>::command_offset},
      Field{"pages", &BasicHostExchange<S>::pages},
      Field{"attach_order", &BasicHostExchange<S>::attach_order},
      Field{"calls", &BasicHostExchange<S>::calls},
  };
};

template <Storage S>
struct RecordFields<BasicEntryPoint<S>> {
  static constexpr std::string_view name = "EntryPoint";
  static constexpr std::tuple fields{
      Field{"name", &BasicEntryPoint<S>::name},
      Field{"command", &BasicEntryPoint<S>::command},
      Field{"external_syncs", &BasicEntryPoint<S>::external_syncs},
  };
};

template <>
struct RecordFields<DeviceConfigWrite> {
  static constexpr std::string_view name = "DeviceConfigWrite";
  static constexpr std::tuple fields{
      Field{"offset", &DeviceConfigWrite::offset},
      Field{"value", &DeviceConfigWrite::value},
  };
};

// Name and value pairs held by a profile step's metadata list.
template <Storage S>
struct RecordFields<BasicProfileMetadata<S>> {
  static constexpr std::string_view name = "ProfileMetadata";
  static constexpr std::tuple fields{
      Field{"name", &BasicProfileMetadata<S>::name},
      Field{"value", &BasicProfileMetadata<S>::value},
  };
};

// Its kind field is an ExchangeActivityKind, written by the enumeration operator<< through the
// Enumerators table further down.
template <>
struct RecordFields<ProfileExchangeActivity> {
  static constexpr std::string_view name = "ProfileExchangeActivity";
  static constexpr std::tuple fields{
      Field{"kind", &ProfileExchangeActivity::kind},
      Field{"start_cycle", &ProfileExchangeActivity::start_cycle},
      Field{"end_cycle", &ProfileExchangeActivity::end_cycle},
  };
};

// The kind field uses the ProfileStepKind table; metadata and exchange_activities are lists of the
// two records above.
template <Storage S>
struct RecordFields<BasicProfileStep<S>> {
  static constexpr std::string_view name = "ProfileStep";
  static constexpr std::tuple fields{
      Field{"local_index", &BasicProfileStep<S>::local_index},
      Field{"phase", &BasicProfileStep<S>::phase},
      Field{"epoch", &BasicProfileStep<S>::epoch},
      Field{"operation", &BasicProfileStep<S>::operation},
      Field{"kind", &BasicProfileStep<S>::kind},
      Field{"kernel", &BasicProfileStep<S>::kernel},
      Field{"metadata", &BasicProfileStep<S>::metadata},
      Field{"exchange_activities", &BasicProfileStep<S>::exchange_activities},
      Field{"exchange_event_cycles", &BasicProfileStep<S>::exchange_event_cycles},
  };
};

template <Storage S>
struct RecordFields<BasicTileProfilePlan<S>> {
  static constexpr std::string_view name = "TileProfilePlan";
  static constexpr std::tuple fields{
      Field{"physical_tile", &BasicTileProfilePlan<S>::physical_tile},
      Field{"steps", &BasicTileProfilePlan<S>::steps},
  };
};

template <Storage S>
struct RecordFields<BasicDebugSymbol<S>> {
  static constexpr std::string_view name = "DebugSymbol";
  static constexpr std::tuple fields{
      Field{"name", &BasicDebugSymbol<S>::name},
      Field{"address", &BasicDebugSymbol<S>::address},
  };
};

template <Storage S>
struct RecordFields<BasicDebugRegion<S>> {
  static constexpr std::string_view name = "DebugRegion";
  static constexpr std::tuple fields{
      Field{"physical_tile", &BasicDebugRegion<S>::physical_tile},
      Field{"address", &BasicDebugRegion<S>::address},
      Field{"size", &BasicDebugRegion<S>::size},
      Field{"name", &BasicDebugRegion<S>::name},
  };
};

// The root record; following its eleven fields, and the lists inside them, through the tables
// reaches every other table in this header except the profile report ones.
template <Storage S>
struct RecordFields<BasicApplication<S>> {
  static constexpr std::string_view name = "Application";
  static constexpr std::tuple fields{
      Field{"compiler_version", &BasicApplication<S>::compiler_version},
      Field{"tiles", &BasicApplication<S>::tiles},
      Field{"inputs", &BasicApplication<S>::inputs},
      Field{"outputs", &BasicApplication<S>::outputs},
      Field{"weights", &BasicApplication<S>::weights},
      Field{"host_exchange", &BasicApplication<S>::host_exchange},
      Field{"entry_points", &BasicApplication<S>::entry_points},
      Field{"device_config_writes", &BasicApplication<S>::device_config_writes},
      Field{"profile_tiles", &BasicApplication<S>::profile_tiles},
      Field{"debug_symbols", &BasicApplication<S>::debug_symbols},
      Field{"debug_regions", &BasicApplication<S>::debug_regions},
  };
};

// The report side has no Storage parameter, so these three tables are full specialisations.
template <>
struct RecordFields<CycleSample> {
  static constexpr std::string_view name = "CycleSample";
  static constexpr std::tuple fields{
      Field{"step", &CycleSample::step},
      Field{"start_cycle", &CycleSample::start_cycle},
      Field{"end_cycle", &CycleSample::end_cycle},
  };
};

template <>
struct RecordFields<TileProfile> {
  static constexpr std::string_view name = "TileProfile";
  static constexpr std::tuple fields{
      Field{"physical_tile", &TileProfile::physical_tile},
      Field{"samples", &TileProfile::samples},
  };
};

// ProfileReport prints as "ProfileReport { clock_hz: ..., tiles: [TileProfile { ... }] }", each
// tile expanding its samples through the CycleSample table.
template <>
struct RecordFields<ProfileReport> {
  static constexpr std::string_view name = "ProfileReport";
  static constexpr std::tuple fields{
      Field{"clock_hz", &ProfileReport::clock_hz},
      Field{"tiles", &ProfileReport::tiles},
  };
};

// Enumerators by name, in value order.
template <class Enum>
struct Enumerators;

// A model enumeration, that is a type with an Enumerators table.
template <class Enum>
concept Enumeration = requires { Enumerators<Enum>::names; };

// The Enumeration concept requires only names, but the enumeration operator<< also reads this
// name, for values with no entry.
template <>
struct Enumerators<ProfileStepKind> {
  static constexpr std::string_view name = "ProfileStepKind";
  // Each string matches the enumerator's own spelling, so debug text shows, for example,
  // "Compute".
  static constexpr std::array names{
      std::pair{ProfileStepKind::Exchange, std::string_view{"Exchange"}},
      std::pair{ProfileStepKind::Compute, std::string_view{"Compute"}},
      std::pair{ProfileStepKind::Synchronization, std::string_view{"Synchronization"}},
      std::pair{ProfileStepKind::Idle, std::string_view{"Idle"}},
  };
};

// Three entries; a value outside them gets no name from enumerator_name.
template <>
struct Enumerators<ExchangeActivityKind> {
  static constexpr std::string_view name = "ExchangeActivityKind";
  static constexpr std::array names{
      std::pair{ExchangeActivityKind::Send, std::string_view{"Send"}},
      std::pair{ExchangeActivityKind::Receive, std::string_view{"Receive"}},
      std::pair{ExchangeActivityKind::PartnerBusy, std::string_view{"PartnerBusy"}},
  };
};

// The name of an enumerator, or an empty view for a value outside the
// enumeration.
template <Enumeration Enum>
constexpr std::string_view enumerator_name(Enum value) {
  // A linear scan over at most four entries, so it can run in constant evaluation; lookup does not
  // depend on entry order, which only sets the order the names are listed.
  for (const auto& [enumerator, name] : Enumerators<Enum>::names) {
    // Compares the enumeration values themselves, so a value cast from an integer matches only
    // when some entry holds exactly that value.
    if (enumerator == value) {
      return name;
    }
  }
  // An empty view means the value has no name; the enumeration operator<< then writes the
  // enumeration name and the number, for example a ProfileStepKind cast from 7 prints as
  // "ProfileStepKind(7)".
  return {};
}

}  // namespace zor::fields

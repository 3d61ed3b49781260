/*
 * Builds Cap'n Proto messages for two other schema generations from the package and profile-report
 * model. The copy_* templates are generic over the builder type and copy each model field into
 * either generation's builders, using `if constexpr` requires-checks to skip setters an older
 * structure lacks. The extend overloads then give each field that only the newer schema has a
 * non-default value. write_message runs copy and then, for the newer generation only, extend on
 * the same root, because extend walks the lists that copy initialised. as_read resets in the model
 * exactly the fields the requires-checks drop, so the two must change together.
 */
#include "variant_writers.hpp"

#include "support/full_application.hpp"
#include "support/message_bytes.hpp"

#include "newer_package.capnp.h"
#include "newer_report.capnp.h"
#include "older_package.capnp.h"
#include "older_report.capnp.h"

#include <capnp/message.h>

#include <algorithm>
#include <string>

namespace zor::test_support {
namespace {

// Copying the model into the builders of either generation. The builders of
// both have today's accessors for the fields they share; a field an older
// structure lacks is skipped where its setter is missing.

capnp::Text::Reader text(const std::string& value) { return {value.data(), value.size()}; }

// Narrows a vector size to the unsigned count that the generated init* methods take; every list
// below is initialised with the size of the vector it is then filled from.
unsigned length(std::size_t size) { return static_cast<unsigned>(size); }

// Fills `list` element by element from `records` at the same index; it reads records[index] for
// every index below list.size(), so the list must not be longer than `records`, which holds
// because each caller builds it with length(records.size()).
template <class List, class Record, class Copy>
void copy_each(List list, const std::vector<Record>& records, Copy copy) {
  for (unsigned index = 0; index < list.size(); ++index) {
    copy(list[index], records[index]);
  }
}

// A list of numbers, or of the records a newer writer made of them, each
// holding its number as its first field.
template <class List>
void copy_numbers(List list, const std::vector<std::uint32_t>& numbers) {
  for (unsigned index = 0; index < list.size(); ++index) {
    // Chosen at compile time per list type: a list of primitives has set(index, value), while a
    // list of structs (as the newer schema makes of shapes) takes the number through each
    // element's setExtent instead.
    if constexpr (requires { list.set(index, numbers[index]); }) {
      list.set(index, numbers[index]);
    } else {
      list[index].setExtent(numbers[index]);
    }
  }
}

template <class Out>
void copy_segment(Out out, const Segment& segment) {
  out.setAddress(segment.address);
  out.setMemorySize(segment.memory_size);
  // initData allocates a data field of exactly the segment's byte count, so the copy fills it
  // completely from its start.
  std::ranges::copy(segment.data, out.initData(length(segment.data.size())).begin());
  // Only a builder that has setFlags gets the flags; the older generation does not store them, and
  // as_read resets them to the default to match.
  if constexpr (requires { out.setFlags(segment.flags); }) {
    out.setFlags(segment.flags);
  }
}

template <class Out>
void copy_tile(Out out, const TileImage& tile) {
  out.setPhysicalTile(tile.physical_tile);
  out.setEntryPoint(tile.entry_point);
  out.setCommandAddress(tile.command_address);
  out.setDiagnosticAddress(tile.diagnostic_address);
  copy_each(out.initSegments(length(tile.segments.size())), tile.segments,
            [](auto element, const Segment& segment) { copy_segment(element, segment); });
}

template <class Out>
void copy_region_slice(Out out, const RegionSlice& slice) {
  out.setTile(slice.tile);
  out.setTileAddress(slice.tile_address);
  out.setFileOffset(slice.file_offset);
  out.setSize(slice.size);
}

template <class List>
void copy_bindings(List list, const std::vector<Binding>& bindings) {
  copy_each(list, bindings, [](auto out, const Binding& binding) {
    out.setName(text(binding.name));
    out.setDtype(text(binding.dtype));
    copy_numbers(out.initShape(length(binding.shape.size())), binding.shape);
    copy_each(out.initSlices(length(binding.slices.size())), binding.slices,
              [](auto element, const RegionSlice& slice) { copy_region_slice(element, slice); });
  });
}

template <class List>
void copy_host_slices(List list, const std::vector<HostSlice>& slices) {
  copy_each(list, slices, [](auto out, const HostSlice& slice) {
    out.setPage(slice.page);
    out.setPageOffset(slice.page_offset);
    out.setFileOffset(slice.file_offset);
    out.setSize(slice.size);
  });
}

template <class Out>
void copy_host_call(Out out, const HostCall& call) {
  out.setName(text(call.name));
  out.setCommand(call.command);
  out.setPhases(call.phases);
  copy_host_slices(out.initInputs(length(call.inputs.size())), call.inputs);
  copy_host_slices(out.initOutputs(length(call.outputs.size())), call.outputs);
  out.setInvocations(call.invocations);
  copy_numbers(out.initInputBatchEnds(length(call.input_batch_ends.size())), call.input_batch_ends);
  copy_numbers(out.initOutputBatchEnds(length(call.output_batch_ends.size())), call.output_batch_ends);
}

template <class Out>
void copy_host_exchange(Out out, const HostExchange& host) {
  out.setStartupMark(host.startup_mark);
  out.setCommandPage(host.command_page);
  out.setCommandOffset(host.command_offset);
  copy_each(out.initPages(length(host.pages.size())), host.pages, [](auto page, const HostPage& from) {
    page.setIndex(from.index);
    page.setSize(from.size);
  });
  copy_numbers(out.initAttachOrder(length(host.attach_order.size())), host.attach_order);
  copy_each(out.initCalls(length(host.calls.size())), host.calls,
            [](auto element, const HostCall& call) { copy_host_call(element, call); });
}

template <class Out>
void copy_entry_point(Out out, const EntryPoint& entry) {
  out.setName(text(entry.name));
  // The command and external syncs are gated together on setCommand, so a builder with that setter
  // is taken to have both; as_read resets both fields for the older generation.
  if constexpr (requires { out.setCommand(entry.command); }) {
    out.setCommand(entry.command);
    out.setExternalSyncs(entry.external_syncs);
  }
}

template <class Out>
void copy_step(Out out, const ProfileStep& step) {
  out.setLocalIndex(step.local_index);
  out.setPhase(step.phase);
  out.setEpoch(step.epoch);
  out.setOperation(text(step.operation));
  // The model's kind is converted to whatever enum type the builder's getKind returns, so the two
  // enums must keep the same numeric value for each kind.
  out.setKind(static_cast<decltype(out.getKind())>(step.kind));
  out.setKernel(text(step.kernel));
  copy_each(out.initMetadata(length(step.metadata.size())), step.metadata,
            [](auto entry, const ProfileMetadata& from) {
              entry.setName(text(from.name));
              entry.setValue(text(from.value));
            });
  // Exchange activities and event cycles are written only where setExchangeEventCycles exists;
  // as_read_by_older clears the same two fields.
  if constexpr (requires { out.setExchangeEventCycles(step.exchange_event_cycles); }) {
    copy_each(out.initExchangeActivities(length(step.exchange_activities.size())), step.exchange_activities,
              [](auto activity, const ProfileExchangeActivity& from) {
                activity.setKind(static_cast<decltype(activity.getKind())>(from.kind));
                activity.setStartCycle(from.start_cycle);
                activity.setEndCycle(from.end_cycle);
              });
    out.setExchangeEventCycles(step.exchange_event_cycles);
  }
}

template <class Out>
void copy_steps(Out list, const std::vector<ProfileStep>& steps) {
  copy_each(list, steps, [](auto element, const ProfileStep& step) { copy_step(element, step); });
}

template <class Root>
void copy_application(Root root, const Application& application) {
  // Schema version, target and tile memory base and size come from the library's constants, not
  // from `application`, so every generated message carries today's values for them.
  root.setSchemaVersion(PACKAGE_SCHEMA_VERSION);
  root.setCompilerVersion(text(application.compiler_version));
  root.setTarget(capnp::Text::Reader(PACKAGE_TARGET.data(), PACKAGE_TARGET.size()));
  root.setTileMemoryBase(TILE_MEMORY_BASE);
  root.setTileMemorySize(TILE_MEMORY_SIZE);
  copy_each(root.initTiles(length(application.tiles.size())), application.tiles,
            [](auto element, const TileImage& tile) { copy_tile(element, tile); });
  copy_bindings(root.initInputs(length(application.inputs.size())), application.inputs);
  copy_bindings(root.initOutputs(length(application.outputs.size())), application.outputs);
  copy_bindings(root.initWeights(length(application.weights.size())), application.weights);
  copy_host_exchange(root.initHostExchange(), application.host_exchange);
  copy_each(root.initEntryPoints(length(application.entry_points.size())), application.entry_points,
            [](auto element, const EntryPoint& entry) { copy_entry_point(element, entry); });
  copy_each(root.initDeviceConfigWrites(length(application.device_config_writes.size())),
            application.device_config_writes, [](auto out, const DeviceConfigWrite& write) {
              out.setOffset(write.offset);
              out.setValue(write.value);
            });
  copy_each(root.initProfileTiles(length(application.profile_tiles.size())), application.profile_tiles,
            [](auto out, const TileProfilePlan& plan) {
              out.setPhysicalTile(plan.physical_tile);
              copy_steps(out.initSteps(length(plan.steps.size())), plan.steps);
            });
  // Probed with a zero count because only the method's presence matters here; debug symbols and
  // regions are written together and cleared together in as_read.
  if constexpr (requires { root.initDebugSymbols(0U); }) {
    copy_each(root.initDebugSymbols(length(application.debug_symbols.size())), application.debug_symbols,
              [](auto out, const DebugSymbol& symbol) {
                out.setName(text(symbol.name));
                out.setAddress(symbol.address);
              });
    copy_each(root.initDebugRegions(length(application.debug_regions.size())), application.debug_regions,
              [](auto out, const DebugRegion& region) {
                out.setPhysicalTile(region.physical_tile);
                out.setAddress(region.address);
                out.setSize(region.size);
                out.setName(text(region.name));
              });
  }
}

template <class Root>
void copy_report(Root root, const ProfileReport& report) {
  root.setSchemaVersion(PROFILE_SCHEMA_VERSION);
  root.setClockHz(report.clock_hz);
  copy_each(root.initTiles(length(report.tiles.size())), report.tiles, [](auto out, const TileProfile& tile) {
    out.setPhysicalTile(tile.physical_tile);
    copy_each(out.initSamples(length(tile.samples.size())), tile.samples, [](auto sample, const CycleSample& from) {
      // initStep creates the nested step struct before copy_step fills it, with the same step copy
      // the package's profile plans use.
      copy_step(sample.initStep(), from.step);
      sample.setStartCycle(from.start_cycle);
      sample.setEndCycle(from.end_cycle);
    });
  });
}

// Values for the fields only the newer writer knows. None is a default, and
// the numbers have bits set throughout, so that a reader that took one for
// a field of its own would show it.
namespace newer = newer_schema;

constexpr std::uint32_t PATTERN_32 = 0xa5a5a5a5;
constexpr std::uint64_t PATTERN_64 = 0xa5a5a5a5a5a5a5a5;

// Declared here because the extend overloads below call extend_each before its template is
// defined; the definition comes after all overloads so that its call to extend finds each of them.
template <class List>
void extend_each(List list);

void extend(newer::Metadata::Builder entry) { entry.setUnit("cycles"); }

void extend(newer::ExchangeActivity::Builder activity) {
  activity.setPartnerTile(PATTERN_32);
  activity.setBytes(PATTERN_64);
}

void extend(newer::Step::Builder step) {
  step.setSourceLine(PATTERN_32);
  step.setWeight(-0.5);
  step.setSourceFile("kernels/ø.c");
  auto tags = step.initTags(2);
  tags.set(0, "hot");
  tags.set(1, "");
  auto origin = step.initOrigin();
  origin.setFile("model.py");
  origin.setLine(12);
  origin.setColumn(PATTERN_32);
  // These lists were sized and filled by copy_step, so extending them works only after the copy;
  // on an empty list the loop does nothing.
  extend_each(step.getMetadata());
  extend_each(step.getExchangeActivities());
}

void extend(newer::Segment::Builder segment) {
  segment.setAlignment(PATTERN_32);
  segment.setHash(PATTERN_64);
  segment.setSectionName(".text");
  auto relocation = segment.initRelocations(1)[0];
  relocation.setOffset(PATTERN_32);
  relocation.setSymbol("main");
}

void extend(newer::TileImage::Builder tile) {
  tile.setClusterId(PATTERN_32);
  tile.setLabel("tile of a newer writer");
  auto checksums = tile.initChecksums(2);
  checksums.set(0, PATTERN_64);
  checksums.set(1, 0);
  extend_each(tile.getSegments());
}

void extend(newer::RegionSlice::Builder slice) {
  slice.setStride(PATTERN_32);
  slice.setNote("strided");
}

void extend(newer::Binding::Builder binding) {
  binding.setLayout("NHWC");
  auto strides = binding.initStrides(2);
  strides.set(0, PATTERN_64);
  strides.set(1, 1);
  auto quantisation = binding.initQuantisation();
  quantisation.setScale(0.25F);
  quantisation.setZeroPoint(-128);
  binding.setElementBits(0xa5a5);
  // The newer schema stores the shape as structs, each already given its extent by copy_numbers;
  // this loop only adds an axis name to those existing elements.
  for (auto dimension : binding.getShape()) {
    dimension.setAxis("axis");
  }
  extend_each(binding.getSlices());
}

void extend(newer::HostPage::Builder page) {
  page.setFlags(PATTERN_32);
  page.setName("page");
}

void extend(newer::HostSlice::Builder slice) {
  slice.setStride(PATTERN_32);
  slice.setLabel("slice");
}

void extend(newer::HostCall::Builder call) {
  call.setPriority(0xa5a5);
  call.setDeadline(PATTERN_64);
  auto arguments = call.initArguments(2);
  arguments.set(0, "--fast");
  arguments.set(1, "");
  extend_each(call.getInputs());
  extend_each(call.getOutputs());
}

void extend(newer::HostExchange::Builder host) {
  host.setTimeoutCycles(PATTERN_64);
  host.setPolicy("round-robin");
  extend_each(host.getPages());
  extend_each(host.getCalls());
}

void extend(newer::EntryPoint::Builder entry) {
  entry.setStackBytes(PATTERN_32);
  entry.setDoc("starts the program");
}

void extend(newer::DeviceConfigWrite::Builder write) {
  write.setMask(PATTERN_32);
  write.setComment("clock gate");
}

void extend(newer::TileProfilePlan::Builder plan) {
  plan.setBudgetCycles(PATTERN_64);
  plan.setNotes("plan");
  extend_each(plan.getSteps());
}

void extend(newer::DebugSymbol::Builder symbol) {
  symbol.setSize(PATTERN_32);
  symbol.setSection(".text");
}

void extend(newer::DebugRegion::Builder region) {
  region.setPermissions(0xa5);
  region.setOwner("runtime");
}

void extend(newer::Application::Builder root) {
  root.setBuildId(PATTERN_64);
  root.setNotes("written by a newer writer");
  auto labels = root.initLabels(2);
  labels[0].setKey("team");
  labels[0].setValue(PATTERN_64);
  labels[1].setKey("");
  auto provenance = root.initProvenance();
  provenance.setTool("zorc 9");
  provenance.setHost("build-17");
  provenance.setTimestamp(PATTERN_64);
  extend_each(root.getTiles());
  extend_each(root.getInputs());
  extend_each(root.getOutputs());
  extend_each(root.getWeights());
  // The host exchange is a single struct rather than a list, so it is extended directly instead of
  // through extend_each.
  extend(root.getHostExchange());
  extend_each(root.getEntryPoints());
  extend_each(root.getDeviceConfigWrites());
  extend_each(root.getProfileTiles());
  extend_each(root.getDebugSymbols());
  extend_each(root.getDebugRegions());
}

void extend(newer::CycleSample::Builder sample) {
  sample.setStallCycles(PATTERN_64);
  // Three counters are allocated but only the first is set; the other two keep the zero that a
  // freshly initialised list holds.
  auto counters = sample.initCounters(3);
  counters.set(0, PATTERN_64);
  // getStep returns the step that copy_step already filled, so its nested metadata and activity
  // lists are extended too.
  extend(sample.getStep());
}

void extend(newer::TileProfile::Builder tile) {
  tile.setDroppedSamples(PATTERN_32);
  tile.setLabel("tile");
  auto marks = tile.initOverflowMarks(1);
  marks.set(0, PATTERN_32);
  extend_each(tile.getSamples());
}

void extend(newer::Profile::Builder root) {
  root.setRunId("run-0001");
  root.setStartedAt(PATTERN_64);
  auto host = root.initHost();
  host.setName("bench-3");
  host.setCores(PATTERN_32);
  extend_each(root.getTiles());
}

template <class List>
void extend_each(List list) {
  // Each element is a builder handle taken by value; writes through it land in the message, and
  // overload resolution sends each element to the extend for its own type.
  for (auto element : list) {
    extend(element);
  }
}

// The message a writer of `generation` makes: `Older` or `Newer` is the
// root of its schema.
template <class Older, class Newer, class Record, class Copy>
std::vector<std::uint8_t> write_message(Generation generation, const Record& record, Copy copy) {
  // The older root gets only the copy; extend overloads exist only for newer builders.
  if (generation == Generation::Older) {
    capnp::MallocMessageBuilder message;
    copy(message.initRoot<Older>(), record);
    return serialised(message);
  }
  // A 16-word first segment with the FIXED_SIZE strategy keeps later segments that small as well,
  // so the newer message spans many segments and its objects are reached across them.
  capnp::MallocMessageBuilder message(16, capnp::AllocationStrategy::FIXED_SIZE);
  auto root = message.initRoot<Newer>();
  copy(root, record);
  // extend must follow copy: it walks lists that copy created and sized, and would find them empty
  // otherwise.
  extend(root);
  return serialised(message);
}

// Undoes in the model what copy_step leaves out for an older builder: the activities are dropped
// and the event cycles take the value a default-constructed ProfileStep has.
void as_read_by_older(ProfileStep& step) {
  step.exchange_activities.clear();
  step.exchange_event_cycles = ProfileStep{}.exchange_event_cycles;
}

}  // namespace

std::string_view generation_name(Generation generation) noexcept {
  return generation == Generation::Older ? "older" : "newer";
}

Application variant_sample_package() {
  // The profile output added below is 16 bytes, 12 from tile U32_MAX - 1 at file offset 0 and 4
  // from tile 0 at offset 12, matching its shape of four u32 values; inserting it at the front
  // makes it the first output.
  auto application = full_application();
  // The counters of the plan of tile U32_MAX - 1 (two steps), then of tile 0
  // (no step).
  application.outputs.insert(
      application.outputs.begin(),
      Binding{.name = "profile.cycles",
              .dtype = "u32",
              .shape = {4},
              .slices = {RegionSlice{.tile = U32_MAX - 1, .tile_address = 0x4d000, .file_offset = 0, .size = 12},
                         RegionSlice{.tile = 0, .tile_address = 0x4d000, .file_offset = 12, .size = 4}}});
  // A weight stored in the image of tile 0.
  application.weights.push_back(Binding{
      .name = "bias",
      .dtype = "u8",
      .shape = {4},
      .slices = {RegionSlice{.tile = 0, .tile_address = 0x4c000, .file_offset = 0, .size = 4}}});
  return application;
}

ProfileReport variant_sample_report() { return full_profile_report(); }

std::vector<std::uint8_t> written_by(Generation generation, const Application& application) {
  // The generic lambda lets one copy_application serve both generations: write_message
  // instantiates it once with the older root builder and once with the newer one.
  return write_message<older_schema::Application, newer::Application>(
      generation, application, [](auto root, const Application& from) { copy_application(root, from); });
}

std::vector<std::uint8_t> written_by(Generation generation, const ProfileReport& report) {
  return write_message<older_schema::Profile, newer::Profile>(
      generation, report, [](auto root, const ProfileReport& from) { copy_report(root, from); });
}

Application as_read(Generation generation, Application application) {
  // A newer writer stores every field of today's schema, and a reader of today's schema ignores
  // the rest, so the model comes back unchanged.
  if (generation == Generation::Newer) {
    return application;
  }
  // Each reset below mirrors one requires-check in the copy templates: segment flags, entry point
  // command and syncs, step exchange data, and the two debug lists.
  for (auto& tile : application.tiles) {
    for (auto& segment : tile.segments) {
      segment.flags = Segment{}.flags;
    }
  }
  for (auto& entry : application.entry_points) {
    entry.command = EntryPoint{}.command;
    entry.external_syncs = EntryPoint{}.external_syncs;
  }
  for (auto& plan : application.profile_tiles) {
    std::ranges::for_each(plan.steps, as_read_by_older);
  }
  application.debug_symbols.clear();
  application.debug_regions.clear();
  return application;
}

ProfileReport as_read(Generation generation, ProfileReport report) {
  // Only the steps inside samples carry fields an older report lacks; everything else in a report
  // is written the same way for both generations.
  if (generation == Generation::Older) {
    for (auto& tile : report.tiles) {
      for (auto& sample : tile.samples) {
        as_read_by_older(sample.step);
      }
    }
  }
  return report;
}

}  // namespace zor::test_support

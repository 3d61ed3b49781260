/*
 * Decodes a package or profile report with the message layer's own reader and generated accessors,
 * building the library's records and reporting only the kind of the first fault. decode copies the
 * file into aligned words and checks the segment table's first word. It sums the segment sizes
 * through a probe reader, then reads again with a traversal limit of those words plus 1024 and
 * nesting 64. The root goes to a Reader whose methods walk the fields in a fixed order and share
 * one budget of record bytes. Since reading stops at the first throw, that order decides which
 * fault kind is reported when a message has several.
 */
#include "wire_agreement/reference_decode.hpp"

#include "base/utf8.hpp"

#include "application.capnp.h"
#include "profile.capnp.h"

#include <capnp/serialize.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zor::wire_agreement {
namespace {

// The first fault that is not the message layer's.
struct Fault {
  // Thrown so that a fault found deep inside nested list readers unwinds straight to decode, which
  // returns this kind as the error.
  PackageError::Kind kind;
};

// Reads what the library reads and stops where it stops: the limits it
// gives a message (the traversal budget of the message's words and 1024
// more, nesting 64, and records from lists of at most seven bytes per byte
// of message and a MiB more), and the faults it finds besides the message
// layer's (UTF-8, enumerators, the header).
class Reader {
 public:
  // The record budget is seven bytes per message byte plus 1 MiB: a 100-word message allows 100 *
  // 8 * 7 + 1048576 = 1054176 bytes of records.
  explicit Reader(std::uint64_t message_words)
      : record_bytes_left_(message_words * 8 * 7 + (std::uint64_t{1} << 20)) {}

  // The UTF-8 check covers the text's bytes without its terminator and runs before any copy, so
  // malformed text yields Utf8 and never a string.
  std::string text(capnp::Text::Reader text) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.begin());
    if (find_utf8_error(std::span(bytes, text.size()))) {
      throw Fault{PackageError::Kind::Utf8};
    }
    return {text.begin(), text.size()};
  }

  // The whole list is charged before any element is read, so a huge count is refused as Invalid
  // without touching its elements. Nested calls draw on the same budget: a tile's segments are
  // charged after the tile list itself. Example: 1000 elements of a 48-byte record cost 48000
  // bytes. A cost equal to what is left still passes. The 64-bit product of a 32-bit count and a
  // record size cannot overflow.
  template <class Element, class List, class Read>
  std::vector<Element> each(List list, Read&& read) {
    const std::uint64_t bytes = std::uint64_t{list.size()} * sizeof(Element);
    if (bytes > record_bytes_left_) {
      throw Fault{PackageError::Kind::Invalid};
    }
    record_bytes_left_ -= bytes;
    std::vector<Element> elements;
    for (const auto element : list) {
      elements.push_back(read(element));
    }
    return elements;
  }

  // Copies plain numbers without charging the record budget, unlike each.
  static std::vector<std::uint32_t> numbers(capnp::List<std::uint32_t>::Reader list) {
    std::vector<std::uint32_t> numbers;
    for (const std::uint32_t number : list) {
      numbers.push_back(number);
    }
    return numbers;
  }

  // Compares as 16-bit values: anything up to and including `last` is cast to the model's
  // enumerator, and anything above it throws SchemaEnum.
  template <class Model, class Stored>
  static Model enumerator(Stored stored, Model last) {
    if (static_cast<std::uint16_t>(stored) > static_cast<std::uint16_t>(last)) {
      throw Fault{PackageError::Kind::SchemaEnum};
    }
    return static_cast<Model>(stored);
  }

  // Fields are read in this order, so a step with malformed operation text and an out-of-range
  // kind reports Utf8, because operation is read first.
  ProfileStep step(schema::Step::Reader input) {
    ProfileStep step;
    step.local_index = input.getLocalIndex();
    step.phase = input.getPhase();
    step.epoch = input.getEpoch();
    step.operation = text(input.getOperation());
    step.kind = enumerator(input.getKind(), ProfileStepKind::Idle);
    step.kernel = text(input.getKernel());
    step.metadata = each<ProfileMetadata>(input.getMetadata(), [&](schema::Metadata::Reader entry) {
      ProfileMetadata metadata;
      metadata.name = text(entry.getName());
      metadata.value = text(entry.getValue());
      return metadata;
    });
    step.exchange_activities = each<ProfileExchangeActivity>(
        input.getExchangeActivities(), [&](schema::ExchangeActivity::Reader activity) {
          return ProfileExchangeActivity{.kind = enumerator(activity.getKind(), ExchangeActivityKind::PartnerBusy),
                                         .start_cycle = activity.getStartCycle(),
                                         .end_cycle = activity.getEndCycle()};
        });
    step.exchange_event_cycles = input.getExchangeEventCycles();
    return step;
  }

  // Shape is copied uncharged through numbers; only the slices draw on the record budget.
  Binding binding(schema::Binding::Reader input) {
    Binding binding;
    binding.name = text(input.getName());
    binding.dtype = text(input.getDtype());
    binding.shape = numbers(input.getShape());
    binding.slices = each<RegionSlice>(input.getSlices(), [](schema::RegionSlice::Reader slice) {
      return RegionSlice{.tile = slice.getTile(),
                         .tile_address = slice.getTileAddress(),
                         .file_offset = slice.getFileOffset(),
                         .size = slice.getSize()};
    });
    return binding;
  }

  // Shared by a call's inputs and outputs, each list charged separately.
  std::vector<HostSlice> host_slices(capnp::List<schema::HostSlice>::Reader list) {
    return each<HostSlice>(list, [](schema::HostSlice::Reader slice) {
      return HostSlice{.page = slice.getPage(),
                       .page_offset = slice.getPageOffset(),
                       .file_offset = slice.getFileOffset(),
                       .size = slice.getSize()};
    });
  }

  // Pages and calls are charged; attach order and batch ends go through numbers.
  HostExchange host_exchange(schema::HostExchange::Reader input) {
    HostExchange host;
    host.startup_mark = input.getStartupMark();
    host.command_page = input.getCommandPage();
    host.command_offset = input.getCommandOffset();
    host.pages = each<HostPage>(input.getPages(), [](schema::HostPage::Reader page) {
      return HostPage{.index = page.getIndex(), .size = page.getSize()};
    });
    host.attach_order = numbers(input.getAttachOrder());
    host.calls = each<HostCall>(input.getCalls(), [&](schema::HostCall::Reader call_input) {
      HostCall call;
      call.name = text(call_input.getName());
      call.command = call_input.getCommand();
      call.phases = call_input.getPhases();
      call.invocations = call_input.getInvocations();
      call.inputs = host_slices(call_input.getInputs());
      call.outputs = host_slices(call_input.getOutputs());
      call.input_batch_ends = numbers(call_input.getInputBatchEnds());
      call.output_batch_ends = numbers(call_input.getOutputBatchEnds());
      return call;
    });
    return host;
  }

  // The target text passes through text first, so a malformed target is reported as Utf8 rather
  // than Invalid even though it would not match either way.
  void header(schema::Application::Reader root) {
    // The package version must match exactly, unlike a report's version, which may fall anywhere
    // in a range.
    if (root.getSchemaVersion() != PACKAGE_SCHEMA_VERSION) {
      throw Fault{PackageError::Kind::Invalid};
    }
    if (text(root.getTarget()) != PACKAGE_TARGET || root.getTileMemoryBase() != TILE_MEMORY_BASE ||
        root.getTileMemorySize() != TILE_MEMORY_SIZE) {
      throw Fault{PackageError::Kind::Invalid};
    }
  }

  // The header is checked before any record is built, so a wrong header wins over every later
  // fault. The lists follow in a fixed order that decides both the first fault and how the budget
  // is spent.
  Application application(schema::Application::Reader root) {
    header(root);
    Application application;
    application.compiler_version = text(root.getCompilerVersion());
    application.tiles = each<TileImage>(root.getTiles(), [&](schema::TileImage::Reader input) {
      TileImage tile;
      tile.physical_tile = input.getPhysicalTile();
      tile.entry_point = input.getEntryPoint();
      tile.command_address = input.getCommandAddress();
      tile.diagnostic_address = input.getDiagnosticAddress();
      tile.segments = each<Segment>(input.getSegments(), [](schema::Segment::Reader segment) {
        const auto data = segment.getData();
        return Segment{.address = segment.getAddress(),
                       .memory_size = segment.getMemorySize(),
                       .data = {data.begin(), data.end()},
                       .flags = segment.getFlags()};
      });
      return tile;
    });
    // One reader for all three binding lists, each charged on its own.
    const auto binding_of = [&](schema::Binding::Reader input) { return binding(input); };
    application.inputs = each<Binding>(root.getInputs(), binding_of);
    application.outputs = each<Binding>(root.getOutputs(), binding_of);
    application.weights = each<Binding>(root.getWeights(), binding_of);
    // A struct rather than a list, so nothing is charged here; only its own lists draw on the
    // budget.
    application.host_exchange = host_exchange(root.getHostExchange());
    application.entry_points = each<EntryPoint>(root.getEntryPoints(), [&](schema::EntryPoint::Reader input) {
      EntryPoint entry;
      entry.name = text(input.getName());
      entry.command = input.getCommand();
      entry.external_syncs = input.getExternalSyncs();
      return entry;
    });
    application.device_config_writes =
        each<DeviceConfigWrite>(root.getDeviceConfigWrites(), [](schema::DeviceConfigWrite::Reader write) {
          return DeviceConfigWrite{.offset = write.getOffset(), .value = write.getValue()};
        });
    application.profile_tiles =
        each<TileProfilePlan>(root.getProfileTiles(), [&](schema::TileProfilePlan::Reader input) {
          TileProfilePlan plan;
          plan.physical_tile = input.getPhysicalTile();
          plan.steps = each<ProfileStep>(input.getSteps(), [&](schema::Step::Reader s) { return step(s); });
          return plan;
        });
    application.debug_symbols = each<DebugSymbol>(root.getDebugSymbols(), [&](schema::DebugSymbol::Reader input) {
      DebugSymbol symbol;
      symbol.name = text(input.getName());
      symbol.address = input.getAddress();
      return symbol;
    });
    application.debug_regions = each<DebugRegion>(root.getDebugRegions(), [&](schema::DebugRegion::Reader input) {
      DebugRegion region;
      region.physical_tile = input.getPhysicalTile();
      region.address = input.getAddress();
      region.size = input.getSize();
      region.name = text(input.getName());
      return region;
    });
    return application;
  }

  ProfileReport report(schema::Profile::Reader root) {
    // Any version from 1 through PROFILE_SCHEMA_VERSION is accepted; 0 and anything newer are
    // Invalid.
    if (root.getSchemaVersion() < 1 || root.getSchemaVersion() > PROFILE_SCHEMA_VERSION) {
      throw Fault{PackageError::Kind::Invalid};
    }
    ProfileReport report;
    report.clock_hz = root.getClockHz();
    report.tiles = each<TileProfile>(root.getTiles(), [&](schema::TileProfile::Reader input) {
      TileProfile tile;
      tile.physical_tile = input.getPhysicalTile();
      tile.samples = each<CycleSample>(input.getSamples(), [&](schema::CycleSample::Reader sample) {
        return CycleSample{.step = step(sample.getStep()),
                           .start_cycle = sample.getStartCycle(),
                           .end_cycle = sample.getEndCycle()};
      });
      return tile;
    });
    return report;
  }

 private:
  // Only ever decreased, by each, and shared across the whole message for one decode.
  std::uint64_t record_bytes_left_;
};

// The message framed at the start of `file`, read by the message layer from
// an aligned copy, its root handed to `read`.
template <class Root, class Record, class Read>
Decoded<Record> decode(std::span<const std::uint8_t> file, Read&& read) {
  // Only whole words are kept: a 20-byte file gives 2 words and its last 4 bytes are dropped.
  std::vector<capnp::word> words(file.size() / sizeof(capnp::word));
  if (!words.empty()) {  // an empty vector's data() may be null, which memcpy may not take
    std::memcpy(words.data(), file.data(), words.size() * sizeof(capnp::word));
  }
  try {
    // The message layer counts segments in 32 bits and wraps a count of
    // 2^32; the library refuses such a table, as a truncated one.
    std::uint32_t last_segment = 0;
    // The first word is read only when four bytes exist, leaving 0 for shorter files, which the
    // next check refuses anyway.
    if (file.size() >= 4) {
      std::memcpy(&last_segment, file.data(), 4);
    }
    // Files shorter than a segment table's first word, and a table claiming 2^32 segments, are
    // refused as Capnp before the message layer sees them.
    if (file.size() < 8 || last_segment == UINT32_MAX) {
      return std::unexpected(PackageError::Kind::Capnp);
    }
    // Built with default options only to learn the segment sizes; a table that does not fit the
    // words throws kj::Exception, which becomes Capnp below.
    capnp::FlatArrayMessageReader probe(kj::arrayPtr(words.data(), words.size()));
    std::uint64_t message_words = 0;
    for (std::uint32_t segment = 0; segment <= last_segment; ++segment) {
      message_words += probe.getSegment(segment).size();
    }
    // The limit follows the real size: a 300-word message may traverse 1324 words before the
    // message layer refuses it.
    const capnp::ReaderOptions options{.traversalLimitInWords = message_words + 1024, .nestingLimit = 64};
    capnp::FlatArrayMessageReader message(kj::arrayPtr(words.data(), words.size()), options);
    Reader reader(message_words);
    return read(reader, message.getRoot<Root>());
  } catch (const Fault& fault) {
    return std::unexpected(fault.kind);
  } catch (const kj::Exception&) {
    return std::unexpected(PackageError::Kind::Capnp);
  }
}

}  // namespace

// Decoded through Reader::application, header first.
Decoded<Application> reference_application(std::span<const std::uint8_t> file) {
  return decode<schema::Application, Application>(
      file, [](Reader& reader, schema::Application::Reader root) { return reader.application(root); });
}

// Decoded through Reader::report, which checks the version range first.
Decoded<ProfileReport> reference_report(std::span<const std::uint8_t> file) {
  return decode<schema::Profile, ProfileReport>(
      file, [](Reader& reader, schema::Profile::Reader root) { return reader.report(root); });
}

}  // namespace zor::wire_agreement

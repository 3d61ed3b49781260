/*
 * Reports which kinds of record in a framed Cap'n Proto package lie outside the first segment of
 * its message. The bytes are copied into whole words and opened with the traversal limit at its
 * maximum. The first segment's word range is read from the framing header, and each listed
 * structure below the root is then visited in turn. Places checks each record's data section
 * against that range and collects the names of the kinds found outside it. take hands the set out
 * once the walk is done.
 */
#include "message_places.hpp"

#include "application.capnp.h"

#include <capnp/any.h>
#include <capnp/serialize.h>

#include <cstring>
#include <vector>

namespace zor::property {
namespace {

class Places {
 public:
  explicit Places(kj::ArrayPtr<const capnp::word> first_segment) : first_(first_segment) {}

  // Finds where a record lies from the address of its data section. A name goes into the set once,
  // however many records of that kind lie beyond the first segment.
  template <class Reader>
  void note(const char* name, Reader reader) {
    const auto* place = reinterpret_cast<const capnp::word*>(capnp::toAny(reader).getDataSection().begin());
    if (place < first_.begin() || place >= first_.end()) {
      beyond_.insert(name);
    }
  }

  // Qualified for rvalues, so it is called on a moved Places and leaves that object's set empty.
  std::set<std::string> take() && { return std::move(beyond_); }

 private:
  kj::ArrayPtr<const capnp::word> first_;
  std::set<std::string> beyond_;
};

// A step's metadata entries and exchange activities are checked along with the step itself.
void note_step(Places& places, schema::Step::Reader step) {
  places.note("Step", step);
  for (const auto entry : step.getMetadata()) {
    places.note("Metadata", entry);
  }
  for (const auto activity : step.getExchangeActivities()) {
    places.note("ExchangeActivity", activity);
  }
}

}  // namespace

std::set<std::string> structures_beyond_first_segment(std::span<const std::uint8_t> bytes) {
  // Integer division drops a trailing partial word. Copying into a vector of words gives the
  // reader the word alignment it reads through.
  std::vector<capnp::word> words(bytes.size() / sizeof(capnp::word));
  std::memcpy(words.data(), bytes.data(), words.size() * sizeof(capnp::word));
  capnp::ReaderOptions options;
  // With the limit at its maximum, walking a large package, such as one with hundreds of tiles,
  // cannot stop at the traversal limit.
  options.traversalLimitInWords = ~std::uint64_t{0};
  capnp::FlatArrayMessageReader message(kj::arrayPtr(words.data(), words.size()), options);
  std::uint32_t segments = 0;
  std::uint32_t first_words = 0;
  // Under Cap'n Proto framing, the first 32-bit value holds the segment count minus one, and the
  // second holds the first segment's size in words.
  std::memcpy(&segments, bytes.data(), sizeof segments);
  std::memcpy(&first_words, bytes.data() + 4, sizeof first_words);
  // With three segments the header stores 2, and the table takes 4 + 3×4 = 16 bytes, which is 2
  // words; (2 + 3) / 2 gives the same 2.
  const std::size_t table_words = (segments + 3) / 2;  // count plus sizes, padded to whole words
  Places places(kj::arrayPtr(words.data() + table_words, first_words));

  const auto root = message.getRoot<schema::Application>();
  for (const auto tile : root.getTiles()) {
    places.note("TileImage", tile);
    for (const auto segment : tile.getSegments()) {
      places.note("Segment", segment);
    }
  }
  // Inputs, outputs and weights share one record type, so all three lists are walked alike.
  for (const auto list : {root.getInputs(), root.getOutputs(), root.getWeights()}) {
    for (const auto binding : list) {
      places.note("Binding", binding);
      for (const auto slice : binding.getSlices()) {
        places.note("RegionSlice", slice);
      }
    }
  }
  const auto host = root.getHostExchange();
  places.note("HostExchange", host);
  for (const auto page : host.getPages()) {
    places.note("HostPage", page);
  }
  for (const auto call : host.getCalls()) {
    places.note("HostCall", call);
    for (const auto slices : {call.getInputs(), call.getOutputs()}) {
      for (const auto slice : slices) {
        places.note("HostSlice", slice);
      }
    }
  }
  for (const auto entry : root.getEntryPoints()) {
    places.note("EntryPoint", entry);
  }
  for (const auto write : root.getDeviceConfigWrites()) {
    places.note("DeviceConfigWrite", write);
  }
  for (const auto plan : root.getProfileTiles()) {
    places.note("TileProfilePlan", plan);
    for (const auto step : plan.getSteps()) {
      note_step(places, step);
    }
  }
  for (const auto symbol : root.getDebugSymbols()) {
    places.note("DebugSymbol", symbol);
  }
  for (const auto region : root.getDebugRegions()) {
    places.note("DebugRegion", region);
  }
  return std::move(places).take();
}

const std::set<std::string>& package_structures() {
  static const std::set<std::string> names{
      "TileImage",  "Segment",    "Binding",          "RegionSlice",       "HostExchange",    "HostPage",
      "HostCall",   "HostSlice",  "EntryPoint",       "DeviceConfigWrite", "TileProfilePlan", "Step",
      "Metadata",   "ExchangeActivity", "DebugSymbol", "DebugRegion"};
  return names;
}

}  // namespace zor::property

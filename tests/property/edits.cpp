/*
 * Builds broken variants of a valid package for property tests. edited copies a Cap'n Proto
 * Application message and applies path-addressed edits through the dynamic schema API. mutation
 * picks one rule of the package format and returns edits that break it along with the expected
 * error, and field_change changes one scalar of the JSON form. Paths are slash-separated model
 * field names and list indices: camel_case turns them into schema names, child walks them, and set
 * writes the last token. One pick number, consumed through Picker, is the only source of choice; a
 * rule maker returns nothing when the application lacks the record it needs, and mutation then
 * tries the next.
 */
#include "edits.hpp"

#include "reference.hpp"

#include <capnp/dynamic.h>
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <fmt/format.h>
#include <kj/array.h>

#include "application.capnp.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string_view>

namespace zor::property {
namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// The schema's name of a model field: "physical_tile" is "physicalTile".
std::string camel_case(std::string_view name) {
  std::string result;
  bool upper = false;
  for (const char c : name) {
    if (c == '_') {
      upper = true;
    } else {
      result += upper ? static_cast<char>(c - 'a' + 'A') : c;
      upper = false;
    }
  }
  return result;
}

// Each round drops the leading slash and takes the text up to the next one, so
// "/tiles/0/physical_tile" gives {"tiles", "0", "physical_tile"} and an empty path gives no
// tokens.
std::vector<std::string> tokens_of(std::string_view path) {
  std::vector<std::string> tokens;
  while (!path.empty()) {
    path.remove_prefix(1);
    const auto end = path.find('/');
    tokens.emplace_back(path.substr(0, end));
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
  }
  return tokens;
}

// Steps one level down: a struct by the field's schema name, anything else as a list indexed by
// the token's decimal value.
capnp::DynamicValue::Builder child(capnp::DynamicValue::Builder parent, const std::string& token) {
  if (parent.getType() == capnp::DynamicValue::STRUCT) {
    return parent.as<capnp::DynamicStruct>().get(camel_case(token));
  }
  return parent.as<capnp::DynamicList>()[static_cast<unsigned>(std::stoul(token))];
}

// List elements here only take numbers. For a struct field, the value's alternative decides what
// is written. EmptyList initialises the field as a list of 0 elements. A string is stored as Text
// or as raw Data bytes, according to the field's type. A number becomes an enum of that 16-bit
// ordinal, or is written as is into any other field.
void set(capnp::DynamicValue::Builder parent, const std::string& token, const Edit& edit) {
  if (parent.getType() == capnp::DynamicValue::LIST) {
    parent.as<capnp::DynamicList>().set(static_cast<unsigned>(std::stoul(token)), std::get<std::uint64_t>(edit.value));
    return;
  }
  auto record = parent.as<capnp::DynamicStruct>();
  const auto field = record.getSchema().getFieldByName(camel_case(token));
  const auto type = field.getType();
  if (std::holds_alternative<EmptyList>(edit.value)) {
    record.init(field, 0);
  } else if (const auto* text = std::get_if<std::string>(&edit.value)) {
    if (type.isText()) {
      record.set(field, capnp::Text::Reader(text->data(), text->size()));
    } else {
      record.set(field, capnp::Data::Reader(reinterpret_cast<const capnp::byte*>(text->data()), text->size()));
    }
  } else if (type.isEnum()) {
    record.set(field,
               capnp::DynamicEnum(type.asEnum(), static_cast<std::uint16_t>(std::get<std::uint64_t>(edit.value))));
  } else {
    record.set(field, std::get<std::uint64_t>(edit.value));
  }
}

// What the mutations look at.
std::set<std::uint32_t> tile_numbers(const Application& application) {
  std::set<std::uint32_t> numbers;
  for (const auto& tile : application.tiles) {
    numbers.insert(tile.physical_tile);
  }
  return numbers;
}

// The smallest number not in `taken` and not `also_not`.
std::uint32_t missing(const std::set<std::uint32_t>& taken, std::uint32_t also_not = U32_MAX) {
  std::uint32_t number = 0;
  while (taken.contains(number) || number == also_not) {
    ++number;
  }
  return number;
}

std::set<std::uint32_t> page_indices(const Application& application) {
  std::set<std::uint32_t> indices;
  for (const auto& page : application.host_exchange.pages) {
    indices.insert(page.index);
  }
  return indices;
}

// Finds the page by its index field through a projection, not by its position in the list.
std::uint64_t page_size(const Application& application, std::uint32_t index) {
  return std::ranges::find(application.host_exchange.pages, index, &HostPage::index)->size;
}

// A binding with its model path, such as "/outputs/2". The pointer refers into the Application
// given to walked_bindings, which must outlive it.
struct LocatedBinding {
  std::string path;
  const Binding* binding;
};

// Inputs, outputs and weights in the order the rules walk them.
std::vector<LocatedBinding> walked_bindings(const Application& application) {
  std::vector<LocatedBinding> all;
  for (const auto& [list, bindings] :
       {std::pair{"inputs", &application.inputs}, std::pair{"outputs", &application.outputs},
        std::pair{"weights", &application.weights}}) {
    for (std::size_t position = 0; position < bindings->size(); ++position) {
      all.push_back({fmt::format("/{}/{}", list, position), &(*bindings)[position]});
    }
  }
  return all;
}

// `pick` reduced to an element of a list of `size`; chooses again from
// what is left for the next choice.
class Picker {
 public:
  explicit Picker(std::uint64_t pick) : pick_(pick) {}
  std::size_t index(std::size_t size) {
    const auto chosen = static_cast<std::size_t>(pick_ % size);
    pick_ = pick_ / size + pick_ % 7;
    return chosen;
  }

 private:
  // The number left for the choices still to come; a pick of 0 stays 0 and always chooses the
  // first element.
  std::uint64_t pick_;
};

using Maker = std::function<std::optional<Mutation>(const Application&, Picker&)>;

// Every rule but the UTF-8 one expects PackageError::Kind::Invalid with no UTF-8 detail.
Mutation invalid(std::string name, std::vector<Edit> edits, std::string description, std::string location) {
  return Mutation{.name = std::move(name),
                  .edits = std::move(edits),
                  .kind = PackageError::Kind::Invalid,
                  .description = std::move(description),
                  .location = std::move(location),
                  .utf8 = std::nullopt};
}

// The end is widened to 64 bits so address + memory_size prints without wrapping: 0xffffffff + 2
// prints as 0x100000001.
std::string segment_message(std::uint32_t tile, std::uint32_t address, std::uint32_t memory_size, std::size_t data) {
  return fmt::format("invalid segment on tile {}: address=0x{:x} end=0x{:x} memory_size={} data_size={}", tile, address,
                     std::uint64_t{address} + memory_size, memory_size, data);
}

// A segment of some tile, chosen among those `usable` accepts.
std::optional<std::pair<std::size_t, std::size_t>> some_segment(const Application& application, Picker& picker,
                                                                const std::function<bool(const Segment&)>& usable) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t tile = 0; tile < application.tiles.size(); ++tile) {
    for (std::size_t segment = 0; segment < application.tiles[tile].segments.size(); ++segment) {
      if (usable(application.tiles[tile].segments[segment])) {
        found.emplace_back(tile, segment);
      }
    }
  }
  if (found.empty()) {
    return std::nullopt;
  }
  return found[picker.index(found.size())];
}

// A slice of some binding: the binding's walk position and the slice's.
std::optional<std::pair<std::size_t, std::size_t>> some_slice(const std::vector<LocatedBinding>& bindings,
                                                              Picker& picker) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  for (std::size_t binding = 0; binding < bindings.size(); ++binding) {
    for (std::size_t slice = 0; slice < bindings[binding].binding->slices.size(); ++slice) {
      found.emplace_back(binding, slice);
    }
  }
  if (found.empty()) {
    return std::nullopt;
  }
  return found[picker.index(found.size())];
}

// A host slice of some call: the call, the direction and the slice.
std::optional<std::tuple<std::size_t, std::string, std::size_t>> some_host_slice(const Application& application,
                                                                                 Picker& picker) {
  std::vector<std::tuple<std::size_t, std::string, std::size_t>> found;
  const auto& calls = application.host_exchange.calls;
  for (std::size_t call = 0; call < calls.size(); ++call) {
    for (std::size_t slice = 0; slice < calls[call].inputs.size(); ++slice) {
      found.emplace_back(call, "inputs", slice);
    }
    for (std::size_t slice = 0; slice < calls[call].outputs.size(); ++slice) {
      found.emplace_back(call, "outputs", slice);
    }
  }
  if (found.empty()) {
    return std::nullopt;
  }
  return found[picker.index(found.size())];
}

// The paths of every text of the model, with their values.
void text_paths(const nlohmann::ordered_json& value, const std::string& path,
                std::vector<std::pair<std::string, std::string>>& found) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (member.is_string() && key != "data" && key != "kind") {
        found.emplace_back(path + "/" + key, member.get<std::string>());
      } else {
        text_paths(member, path + "/" + key, found);
      }
    }
  } else if (value.is_array()) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      text_paths(value[index], fmt::format("{}/{}", path, index), found);
    }
  }
}

// Every rule of the package format, in the order they are applied, each as
// a maker of one mutation that breaks it (or nothing, when the
// application has no record it could break it with).
const std::vector<std::pair<std::string, Maker>>& makers() {
  static const std::vector<std::pair<std::string, Maker>> table{
      {"no tiles",
       [](const Application&, Picker&) -> std::optional<Mutation> {
         // The only maker that never returns nothing, which ends mutation's search within one pass
         // of the table.
         return invalid("no tiles", {{"/tiles", EmptyList{}}}, "application has no tiles", "/tiles");
       }},
      {"unaligned config write",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         if (a.device_config_writes.empty()) {
           return std::nullopt;
         }
         const auto k = p.index(a.device_config_writes.size());
         const auto path = fmt::format("/device_config_writes/{}/offset", k);
         // OR-ing with 1 makes the offset odd, whatever it was before.
         return invalid("unaligned config write", {{path, std::uint64_t{a.device_config_writes[k].offset | 1U}}},
                        "unaligned or duplicate device configuration write", path);
       }},
      {"duplicate config write",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         if (a.device_config_writes.size() < 2) {
           return std::nullopt;
         }
         // k lies in 1..size-1 and p.index(k) in 0..k-1, so entry k copies the offset of an
         // earlier entry, and the error is located at k. With 4 writes, k can be 3 and copy from
         // 0, 1 or 2.
         const auto k = 1 + p.index(a.device_config_writes.size() - 1);
         const auto path = fmt::format("/device_config_writes/{}/offset", k);
         return invalid("duplicate config write", {{path, std::uint64_t{a.device_config_writes[p.index(k)].offset}}},
                        "unaligned or duplicate device configuration write", path);
       }},
      {"duplicate tile",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         if (a.tiles.size() < 2) {
           return std::nullopt;
         }
         // Same pattern: a later tile takes an earlier tile's physical number.
         const auto k = 1 + p.index(a.tiles.size() - 1);
         const auto number = a.tiles[p.index(k)].physical_tile;
         const auto path = fmt::format("/tiles/{}/physical_tile", k);
         return invalid("duplicate tile", {{path, std::uint64_t{number}}},
                        fmt::format("duplicate physical tile {}", number), path);
       }},
      {"segment address overflow",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto found = some_segment(a, p, [](const Segment&) { return true; });
         if (!found) {
           return std::nullopt;
         }
         const auto [t, s] = *found;
         const auto path = fmt::format("/tiles/{}/segments/{}", t, s);
         // 0xfffffff0 + 0x20 is 0x100000010, beyond 32 bits. memory_size is at least the data
         // length, so the data still fits and only the address is wrong.
         const auto size = std::max<std::uint64_t>(0x20, a.tiles[t].segments[s].data.size());
         return invalid("segment address overflow",
                        {{path + "/address", std::uint64_t{0xfffffff0}}, {path + "/memory_size", size}},
                        "segment address overflow", path);
       }},
      {"segment below the window",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto found = some_segment(a, p, [](const Segment&) { return true; });
         if (!found) {
           return std::nullopt;
         }
         const auto [t, s] = *found;
         const auto& segment = a.tiles[t].segments[s];
         const auto path = fmt::format("/tiles/{}/segments/{}", t, s);
         // TILE_MEMORY_BASE - 1 is one byte below the tile memory window. The message keeps the
         // segment's own size and data length.
         return invalid(
             "segment below the window", {{path + "/address", std::uint64_t{TILE_MEMORY_BASE - 1}}},
             segment_message(a.tiles[t].physical_tile, TILE_MEMORY_BASE - 1, segment.memory_size, segment.data.size()),
             path);
       }},
      {"data longer than memory",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto found = some_segment(a, p, [](const Segment& segment) { return !segment.data.empty(); });
         if (!found) {
           return std::nullopt;
         }
         const auto [t, s] = *found;
         const auto& segment = a.tiles[t].segments[s];
         const auto path = fmt::format("/tiles/{}/segments/{}", t, s);
         // One byte less than the data. Only segments with data are eligible, so the subtraction
         // cannot wrap.
         const auto size = static_cast<std::uint32_t>(segment.data.size() - 1);
         return invalid("data longer than memory", {{path + "/memory_size", std::uint64_t{size}}},
                        segment_message(a.tiles[t].physical_tile, segment.address, size, segment.data.size()), path);
       }},
      {"overlapping segments",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         // Segment b moved to where segment a starts.
         std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> pairs;
         for (std::size_t t = 0; t < a.tiles.size(); ++t) {
           const auto& segments = a.tiles[t].segments;
           // Keeps pairs whose sizes are both nonzero and where segment j, moved to i's address,
           // still ends within TILE_MEMORY_END, so the only fault is the overlap. At most 64 pairs
           // are kept.
           for (std::size_t i = 0; i < segments.size() && pairs.size() < 64; ++i) {
             for (std::size_t j = 0; j < segments.size() && pairs.size() < 64; ++j) {
               if (i != j && segments[i].memory_size > 0 && segments[j].memory_size > 0 &&
                   std::uint64_t{segments[i].address} + segments[j].memory_size <= TILE_MEMORY_END) {
                 pairs.emplace_back(t, i, j);
               }
             }
           }
         }
         if (pairs.empty()) {
           return std::nullopt;
         }
         const auto [t, i, j] = pairs[p.index(pairs.size())];
         const auto& segments = a.tiles[t].segments;
         const std::uint64_t start = segments[i].address;
         const std::uint64_t end_i = start + segments[i].memory_size;
         const std::uint64_t end_j = start + segments[j].memory_size;
         // Both segments now start at start. The message lists the shorter range first, and the
         // location is the later of the two segments, max(i, j).
         const std::pair ends{std::min(end_i, end_j), std::max(end_i, end_j)};
         return invalid("overlapping segments", {{fmt::format("/tiles/{}/segments/{}/address", t, j), start}},
                        fmt::format("overlapping segments on tile {}: 0x{:x}..0x{:x} and 0x{:x}..0x{:x}",
                                    a.tiles[t].physical_tile, start, ends.first, start, ends.second),
                        fmt::format("/tiles/{}/segments/{}", t, std::max(i, j)));
       }},
      {"plan for no tile",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         if (a.profile_tiles.empty()) {
           return std::nullopt;
         }
         const auto path = fmt::format("/profile_tiles/{}/physical_tile", p.index(a.profile_tiles.size()));
         // missing gives a tile number no tile uses, so the plan refers to no tile.
         return invalid("plan for no tile", {{path, std::uint64_t{missing(tile_numbers(a))}}},
                        "invalid tile profile plan", path);
       }},
      {"two plans for a tile",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         if (a.profile_tiles.size() < 2) {
           return std::nullopt;
         }
         // A later plan takes the tile of an earlier one, as in the duplicate rules above.
         const auto k = 1 + p.index(a.profile_tiles.size() - 1);
         const auto path = fmt::format("/profile_tiles/{}/physical_tile", k);
         return invalid("two plans for a tile", {{path, std::uint64_t{a.profile_tiles[p.index(k)].physical_tile}}},
                        "invalid tile profile plan", path);
       }},
      {"misnumbered step",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         std::vector<std::pair<std::size_t, std::size_t>> steps;
         for (std::size_t plan = 0; plan < a.profile_tiles.size(); ++plan) {
           for (std::size_t step = 0; step < a.profile_tiles[plan].steps.size(); ++step) {
             steps.emplace_back(plan, step);
           }
         }
         if (steps.empty()) {
           return std::nullopt;
         }
         const auto [plan, step] = steps[p.index(steps.size())];
         const auto path = fmt::format("/profile_tiles/{}/steps/{}/local_index", plan, step);
         // step + 1 never equals the step's position, so the local index no longer matches it.
         return invalid("misnumbered step", {{path, std::uint64_t{step + 1}}}, "invalid tile profile plan", path);
       }},
      {"unnamed debug symbol",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         if (a.debug_symbols.empty()) {
           return std::nullopt;
         }
         const auto path = fmt::format("/debug_symbols/{}/name", p.index(a.debug_symbols.size()));
         return invalid("unnamed debug symbol", {{path, std::string()}}, "invalid package debug map", path);
       }},
      {"broken debug region",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         if (a.debug_regions.empty()) {
           return std::nullopt;
         }
         const auto path = fmt::format("/debug_regions/{}", p.index(a.debug_regions.size()));
         // All four ways are built and one is chosen. The address way writes U32_MAX and locates
         // the error at the region, not its address field. The physical_tile way uses a number no
         // tile has that is also not NO_PHYSICAL_TILE.
         const std::array<Mutation, 4> ways{
             invalid("", {{path + "/name", std::string()}}, "", path + "/name"),
             invalid("", {{path + "/size", std::uint64_t{0}}}, "", path + "/size"),
             invalid("", {{path + "/address", std::uint64_t{U32_MAX}}}, "", path),
             invalid("", {{path + "/physical_tile", std::uint64_t{missing(tile_numbers(a), NO_PHYSICAL_TILE)}}}, "",
                     path + "/physical_tile")};
         auto chosen = ways[p.index(ways.size())];
         // Name and description are filled after the choice, the same for all four ways.
         chosen.name = "broken debug region";
         chosen.description = "invalid package debug map";
         return chosen;
       }},
      {"unnamed binding",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto bindings = walked_bindings(a);
         if (bindings.empty()) {
           return std::nullopt;
         }
         const auto path = bindings[p.index(bindings.size())].path + "/name";
         // The name is empty, so the description ends in its trailing space, matching the form
         // "empty or duplicate binding " + name used by the duplicate rule.
         return invalid("unnamed binding", {{path, std::string()}}, "empty or duplicate binding ", path);
       }},
      {"duplicate binding",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto bindings = walked_bindings(a);
         if (bindings.size() < 2) {
           return std::nullopt;
         }
         // Indices run across inputs, outputs and weights together, so a name repeated between two
         // different lists is expected to count as a duplicate too.
         const auto later = 1 + p.index(bindings.size() - 1);
         const auto& name = bindings[p.index(later)].binding->name;
         const auto path = bindings[later].path + "/name";
         return invalid("duplicate binding", {{path, name}}, "empty or duplicate binding " + name, path);
       }},
      {"slice too large",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto bindings = walked_bindings(a);
         const auto found = some_slice(bindings, p);
         if (!found) {
           return std::nullopt;
         }
         const auto path = fmt::format("{}/slices/{}/size", bindings[found->first].path, found->second);
         // 2^32 is one more than the largest 32-bit value.
         return invalid("slice too large", {{path, std::uint64_t{1} << 32U}},
                        fmt::format("binding {} slice is too large", bindings[found->first].binding->name), path);
       }},
      {"binding address overflow",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto bindings = walked_bindings(a);
         const auto found = some_slice(bindings, p);
         if (!found) {
           return std::nullopt;
         }
         const auto path = fmt::format("{}/slices/{}", bindings[found->first].path, found->second);
         return invalid("binding address overflow",
                        {{path + "/tile_address", std::uint64_t{U32_MAX}}, {path + "/size", std::uint64_t{1}}},
                        "binding address overflow", path);
       }},
      {"slice on no tile",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto bindings = walked_bindings(a);
         const auto found = some_slice(bindings, p);
         if (!found) {
           return std::nullopt;
         }
         const auto path = fmt::format("{}/slices/{}/tile", bindings[found->first].path, found->second);
         return invalid("slice on no tile", {{path, std::uint64_t{missing(tile_numbers(a))}}},
                        fmt::format("binding {} references invalid tile memory", bindings[found->first].binding->name),
                        path);
       }},
      {"slice below the window",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto bindings = walked_bindings(a);
         const auto found = some_slice(bindings, p);
         if (!found) {
           return std::nullopt;
         }
         const auto path = fmt::format("{}/slices/{}", bindings[found->first].path, found->second);
         return invalid("slice below the window", {{path + "/tile_address", std::uint64_t{TILE_MEMORY_BASE - 1}}},
                        fmt::format("binding {} references invalid tile memory", bindings[found->first].binding->name),
                        path);
       }},
      {"duplicate page",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto& pages = a.host_exchange.pages;
         if (pages.size() < 2) {
           return std::nullopt;
         }
         const auto k = 1 + p.index(pages.size() - 1);
         const auto path = fmt::format("/host_exchange/pages/{}/index", k);
         return invalid("duplicate page", {{path, std::uint64_t{pages[p.index(k)].index}}}, "invalid host page table",
                        path);
       }},
      {"attach unknown page",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         if (a.host_exchange.attach_order.empty()) {
           return std::nullopt;
         }
         const auto path = fmt::format("/host_exchange/attach_order/{}", p.index(a.host_exchange.attach_order.size()));
         // A page index absent from the page table.
         return invalid("attach unknown page", {{path, std::uint64_t{missing(page_indices(a))}}},
                        "invalid host page table", path);
       }},
      {"command page missing",
       [](const Application& a, Picker&) -> std::optional<Mutation> {
         if (a.host_exchange.calls.empty()) {
           return std::nullopt;
         }
         return invalid("command page missing",
                        {{"/host_exchange/command_page", std::uint64_t{missing(page_indices(a))}}},
                        "invalid host startup protocol", "/host_exchange/command_page");
       }},
      {"command slot beyond its page",
       [](const Application& a, Picker&) -> std::optional<Mutation> {
         if (a.host_exchange.calls.empty()) {
           return std::nullopt;
         }
         // Puts the command offset three bytes before the command page's end. A page smaller than
         // 3 bytes gets U64_MAX - 2 instead of a wrapped difference.
         const auto size = page_size(a, a.host_exchange.command_page);
         return invalid("command slot beyond its page",
                        {{"/host_exchange/command_offset", size >= 3 ? size - 3 : U64_MAX - 2}},
                        "invalid host startup protocol", "/host_exchange/command_offset");
       }},
      {"call without invocations",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto& calls = a.host_exchange.calls;
         if (calls.empty()) {
           return std::nullopt;
         }
         const auto c = p.index(calls.size());
         const auto path = fmt::format("/host_exchange/calls/{}/invocations", c);
         return invalid("call without invocations", {{path, std::uint64_t{0}}},
                        fmt::format("host call {} has no invocations", calls[c].name), path);
       }},
      {"batch boundary 0",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto found = some_host_slice(a, p);
         if (!found) {
           return std::nullopt;
         }
         const auto& [c, list, s] = *found;
         const auto direction = list == "inputs" ? "input" : "output";
         // Only calls with at least one slice in the chosen direction can be picked; element 0 of
         // that direction's batch-end list becomes 0.
         const auto path = fmt::format("/host_exchange/calls/{}/{}_batch_ends/0", c, direction);
         return invalid(
             "batch boundary 0", {{path, std::uint64_t{0}}},
             fmt::format("host call {} has invalid {} batch boundary 0", a.host_exchange.calls[c].name, direction),
             path);
       }},
      {"batches cover no slice",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto found = some_host_slice(a, p);
         if (!found) {
           return std::nullopt;
         }
         const auto& [c, list, s] = *found;
         const auto& call = a.host_exchange.calls[c];
         const auto direction = list == "inputs" ? "input" : "output";
         const auto path = fmt::format("/host_exchange/calls/{}/{}_batch_ends", c, direction);
         // An empty batch-end list covers no slice; the message counts the direction's slices.
         return invalid("batches cover no slice", {{path, EmptyList{}}},
                        fmt::format("host call {} {} batches cover 0 of {} slices", call.name, direction,
                                    (list == "inputs" ? call.inputs : call.outputs).size()),
                        path);
       }},
      {"host slice on no page",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto found = some_host_slice(a, p);
         if (!found) {
           return std::nullopt;
         }
         const auto& [c, list, s] = *found;
         const auto path = fmt::format("/host_exchange/calls/{}/{}/{}/page", c, list, s);
         return invalid("host slice on no page", {{path, std::uint64_t{missing(page_indices(a))}}},
                        fmt::format("host call {} references missing page", a.host_exchange.calls[c].name), path);
       }},
      {"host slice beyond its page",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         const auto found = some_host_slice(a, p);
         if (!found) {
           return std::nullopt;
         }
         const auto& [c, list, s] = *found;
         const auto& call = a.host_exchange.calls[c];
         const auto& slice = (list == "inputs" ? call.inputs : call.outputs)[s];
         const auto path = fmt::format("/host_exchange/calls/{}/{}/{}", c, list, s);
         // Size 1 at an offset equal to the page's size ends one byte past the page.
         return invalid("host slice beyond its page",
                        {{path + "/size", std::uint64_t{1}}, {path + "/page_offset", page_size(a, slice.page)}},
                        fmt::format("host call {} exceeds page bounds", call.name), path);
       }},
      {"text not UTF-8",
       [](const Application& a, Picker& p) -> std::optional<Mutation> {
         // "four\xff" faults where only the second half-word of a text
         // shorter than a word is looked at; the last three fault after
         // whole words of ASCII, and across a word's end.
         static const std::array<std::string_view, 9> BROKEN{
             "ab\xff",           "cut\xe2\x82",        "\xc0\xafoverlong", "\xed\xa0\x80surrogate", "\xf4\x90\x80\x80high",
             "four\xff",         "eight ok\xff tail", "fifteen letters\xe2\x82", "sixteen letters!\xed\xa0\x80 surrogate"};
         // Two picks: first the text field, from the JSON form's string paths, then the broken
         // string. The expected UTF-8 detail comes from reference::utf8_error on that same string.
         std::vector<std::pair<std::string, std::string>> texts;
         text_paths(reference::application_json(a), "", texts);
         const auto& path = texts[p.index(texts.size())].first;
         const std::string text(BROKEN[p.index(BROKEN.size())]);
         return Mutation{.name = "text not UTF-8",
                         .edits = {{path, text}},
                         .kind = PackageError::Kind::Utf8,
                         .description = "",
                         .location = path,
                         .utf8 = reference::utf8_error(text)};
       }},
  };
  return table;
}

}  // namespace

std::vector<std::uint8_t> edited(std::span<const std::uint8_t> package, const std::vector<Edit>& edits) {
  // Cap'n Proto reads whole words, so the bytes are copied into a word-aligned array, and any
  // trailing partial word is dropped.
  auto words = kj::heapArray<capnp::word>(package.size() / sizeof(capnp::word));
  std::memcpy(words.begin(), package.data(), words.size() * sizeof(capnp::word));
  capnp::ReaderOptions options;
  // Lifts the traversal limit so a large package is read in full.
  options.traversalLimitInWords = U64_MAX;
  capnp::FlatArrayMessageReader reader(words, options);
  capnp::MallocMessageBuilder message;
  // Copies the read message into a builder so its fields can be changed.
  message.setRoot(reader.getRoot<schema::Application>());
  capnp::DynamicValue::Builder root = message.getRoot<capnp::DynamicStruct>(capnp::Schema::from<schema::Application>());
  // Edits apply in order, and each walks from the root, so a later edit to the same path
  // overwrites an earlier one.
  for (const auto& edit : edits) {
    const auto tokens = tokens_of(edit.path);
    auto parent = root;
    for (std::size_t index = 0; index + 1 < tokens.size(); ++index) {
      parent = child(parent, tokens[index]);
    }
    set(parent, tokens.back(), edit);
  }
  const auto flat = capnp::messageToFlatArray(message);
  const auto bytes = flat.asBytes();
  return {bytes.begin(), bytes.end()};
}

// Rule names in table order, the same order mutation walks.
std::vector<std::string> mutation_names() {
  std::vector<std::string> names;
  for (const auto& [name, maker] : makers()) {
    names.push_back(name);
  }
  return names;
}

// The first choice selects the starting rule; later makers use the same picker, whose number has
// moved on. "no tiles" always yields a mutation, so the loop ends within table.size() steps.
Mutation mutation(const Application& application, std::uint64_t pick) {
  const auto& table = makers();
  Picker picker(pick);
  const auto first = picker.index(table.size());
  for (std::size_t offset = 0;; ++offset) {
    if (auto made = table[(first + offset) % table.size()].second(application, picker)) {
      return *made;
    }
  }
}

FieldChange field_change(const Application& application, std::uint64_t pick) {
  // Every number, text and non-empty byte field of the JSON form.
  std::vector<std::pair<std::string, const nlohmann::ordered_json*>> leaves;
  const auto json = reference::application_json(application);
  const std::function<void(const nlohmann::ordered_json&, const std::string&)> walk =
      [&](const nlohmann::ordered_json& value, const std::string& path) {
        if (value.is_object()) {
          for (const auto& [key, member] : value.items()) {
            walk(member, path + "/" + key);
          }
        } else if (value.is_array()) {
          for (std::size_t index = 0; index < value.size(); ++index) {
            walk(value[index], fmt::format("{}/{}", path, index));
          }
        } else if (!(path.ends_with("/data") && value.get_ref<const std::string&>().empty())) {
          leaves.emplace_back(path, &value);
        }
      };
  walk(json, "");
  Picker picker(pick);
  // The first choice picks the leaf; for bytes, a second choice picks the offset.
  const auto& [path, value] = leaves[picker.index(leaves.size())];
  if (value->is_number()) {
    // XOR 1 flips the lowest bit: 6 becomes 7 and 7 becomes 6.
    return FieldChange{.edit = {path, value->get<std::uint64_t>() ^ 1U}, .bytes = false, .byte_offset = 0};
  }
  const auto& text = value->get_ref<const std::string&>();
  if (path.ends_with("/kind")) {
    // Kinds under exchange_activities use the activity names, every other kind the step names.
    const bool step = path.find("/exchange_activities/") == std::string::npos;
    const std::vector<std::string> names =
        step ? std::vector<std::string>{"Exchange", "Compute", "Synchronization", "Idle"}
             : std::vector<std::string>{"Send", "Receive", "PartnerBusy"};
    const auto current = static_cast<std::uint64_t>(std::ranges::find(names, text) - names.begin());
    // The next name in cyclic order: "Idle" at 3 becomes 0, "Exchange". It is written as the
    // enum's ordinal.
    return FieldChange{.edit = {path, (current + 1) % names.size()}, .bytes = false, .byte_offset = 0};
  }
  if (path.ends_with("/data")) {
    // The JSON form writes bytes as hex, two digits each, so "0aff" decodes to 0x0a and 0xff.
    std::string bytes;
    for (std::size_t index = 0; index < text.size(); index += 2) {
      bytes += static_cast<char>(std::stoul(text.substr(index, 2), nullptr, 16));
    }
    const auto offset = picker.index(bytes.size());
    // XOR with the nonzero 0x5a always changes the byte, and the offset is reported with bytes
    // set.
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5a);
    return FieldChange{.edit = {path, bytes}, .bytes = true, .byte_offset = offset};
  }
  // Any other text changes by an appended "x".
  return FieldChange{.edit = {path, text + "x"}, .bytes = false, .byte_offset = 0};
}

}  // namespace zor::property

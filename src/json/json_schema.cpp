// The JSON Schema of the JSON form of an application, made from the same
// field tables that the JSON reader and writer walk, so that it cannot fall
// behind the model; only the descriptions are written here.
#include "json/json_encode.hpp"

#include <zor/package/fields.hpp>
#include <zor/package/json.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace zor {
namespace {

// One row of DESCRIPTIONS: record is the name RecordFields gives the record and field is the name
// of one of its fields. description_of matches both exactly, so of two rows with the same pair,
// the first is used.
struct Description {
  std::string_view record;
  std::string_view field;  // empty: the record itself
  std::string_view text;
};

// What each record and field means to someone writing the JSON by hand.
constexpr std::array DESCRIPTIONS{
    Description{"Application", "", "An application package: the memory image of every tile, the host tensors, the host exchange, entry points, device configuration, profile plans and debug information."},
    Description{"Application", "compiler_version", "Version of the compiler that produced the package, stored unchanged."},
    Description{"Application", "tiles", "The executable image of every tile the program uses, one per physical tile."},
    Description{"Application", "inputs", "Input tensors that the host provides to the program."},
    Description{"Application", "outputs", "Output tensors that the program leaves for the host; a profiled run also returns its cycle counters through one of them."},
    Description{"Application", "weights", "Weight tensors that the host supplies to the program."},
    Description{"Application", "host_exchange", "Host pages, their attach order and the host calls."},
    Description{"Application", "entry_points", "Named ways to start the program."},
    Description{"Application", "device_config_writes", "Register writes that configure the device for this program."},
    Description{"Application", "profile_tiles", "For each profiled tile, the steps whose cycle counts a profiled run records; empty when the program is not profiled."},
    Description{"Application", "debug_symbols", "Named addresses for debuggers."},
    Description{"Application", "debug_regions", "Named memory ranges for debuggers."},
    Description{"TileImage", "", "The image of one tile: where it starts and the segments loaded into its memory."},
    Description{"TileImage", "physical_tile", "Number of the physical tile that receives this image; bindings, debug regions and profile plans refer to the tile by it."},
    Description{"TileImage", "entry_point", "Tile memory address at which the tile starts executing."},
    Description{"TileImage", "command_address", "Tile memory address of the tile's command location."},
    Description{"TileImage", "diagnostic_address", "Tile memory address of the tile's diagnostic location."},
    Description{"TileImage", "segments", "The loadable pieces of the image."},
    Description{"Segment", "", "A piece of tile memory: initial bytes, then zeros up to its memory size."},
    Description{"Segment", "address", "Tile memory address of the segment's first byte."},
    Description{"Segment", "memory_size", "Bytes the segment occupies in tile memory; what data does not fill is zero."},
    Description{"Segment", "data", "Initial contents of the segment as hex digits, two per byte; at most memory_size bytes."},
    Description{"Segment", "flags", "Attribute bits of the segment, stored unchanged."},
    Description{"Binding", "", "A host tensor and the tile memory its bytes occupy."},
    Description{"Binding", "name", "Name of the tensor; non-empty and unique across inputs, outputs and weights."},
    Description{"Binding", "dtype", "Element type name of the tensor, as the producer wrote it."},
    Description{"Binding", "shape", "Dimension sizes, outermost first."},
    Description{"Binding", "slices", "The pieces of the tensor's bytes and the tile memory they occupy."},
    Description{"RegionSlice", "", "One piece of a tensor's bytes in one tile's memory."},
    Description{"RegionSlice", "tile", "Physical tile that holds the piece."},
    Description{"RegionSlice", "tile_address", "Tile memory address of the piece on that tile."},
    Description{"RegionSlice", "file_offset", "Byte offset of the piece within the tensor's host-side bytes."},
    Description{"RegionSlice", "size", "Length of the piece in bytes."},
    Description{"HostExchange", "", "How the host exchanges data with the device: its pages and calls."},
    Description{"HostExchange", "startup_mark", "Marker value of the host startup protocol, stored unchanged."},
    Description{"HostExchange", "command_page", "Index of the host page that holds the command word."},
    Description{"HostExchange", "command_offset", "Byte offset of the 4-byte command word within the command page."},
    Description{"HostExchange", "pages", "The host page table."},
    Description{"HostExchange", "attach_order", "Page indices in the order in which the host attaches the pages."},
    Description{"HostExchange", "calls", "The host calls (stream transfers) of the program."},
    Description{"HostPage", "", "A page of host memory that the device reads or writes."},
    Description{"HostPage", "index", "The page's number, by which slices, the command page and the attach order refer to it."},
    Description{"HostPage", "size", "Length of the page in bytes."},
    Description{"HostCall", "", "A stream transfer between host and device."},
    Description{"HostCall", "name", "Name of the call, used in messages about it."},
    Description{"HostCall", "command", "Command value that identifies the call."},
    Description{"HostCall", "phases", "Number of phases of the call."},
    Description{"HostCall", "inputs", "Host-side pieces that the call sends to the device, in stream order."},
    Description{"HostCall", "outputs", "Host-side pieces that the call receives from the device, in stream order."},
    Description{"HostCall", "invocations", "Number of times the call is invoked; at least 1 in a valid package."},
    Description{"HostCall", "input_batch_ends", "Batch boundaries over inputs: entry i is one past the last input of batch i, rising strictly, the last equal to the number of inputs; empty only without inputs."},
    Description{"HostCall", "output_batch_ends", "Batch boundaries over outputs, as input_batch_ends over inputs."},
    Description{"HostSlice", "", "One piece of a host call's stream in a host page."},
    Description{"HostSlice", "page", "Index of the host page that holds the piece."},
    Description{"HostSlice", "page_offset", "Byte offset of the piece within that page."},
    Description{"HostSlice", "file_offset", "Byte offset of the piece within the call's stream."},
    Description{"HostSlice", "size", "Length of the piece in bytes."},
    Description{"EntryPoint", "", "A named way to start the program."},
    Description{"EntryPoint", "name", "Name of the entry point."},
    Description{"EntryPoint", "command", "Command value that starts it."},
    Description{"EntryPoint", "external_syncs", "Number of external synchronisations of this entry point."},
    Description{"DeviceConfigWrite", "", "A write of one 32-bit device configuration register."},
    Description{"DeviceConfigWrite", "offset", "Byte offset of the register; a multiple of 4, unique within the application."},
    Description{"DeviceConfigWrite", "value", "Value written to the register."},
    Description{"TileProfilePlan", "", "The steps of one profiled tile, whose cycle counts a profiled run records."},
    Description{"TileProfilePlan", "physical_tile", "Physical tile the plan belongs to."},
    Description{"TileProfilePlan", "steps", "The tile's steps in execution order; step i has local_index i."},
    Description{"ProfileStep", "", "One planned step of a profiled tile."},
    Description{"ProfileStep", "local_index", "Position of the step in its tile's plan, from 0."},
    Description{"ProfileStep", "phase", "Phase number of the step."},
    Description{"ProfileStep", "epoch", "Epoch number of the step."},
    Description{"ProfileStep", "operation", "Name of the operation the step belongs to."},
    Description{"ProfileStep", "kind", "What the step does."},
    Description{"ProfileStep", "kernel", "Name of the kernel the step runs."},
    Description{"ProfileStep", "metadata", "Free name and value annotations, in the producer's order."},
    Description{"ProfileStep", "exchange_activities", "Exchange intervals within the step."},
    Description{"ProfileStep", "exchange_event_cycles", "Cycle count of the step's exchange events."},
    Description{"ProfileMetadata", "", "A name and value annotation of a step."},
    Description{"ProfileMetadata", "name", "Annotation name."},
    Description{"ProfileMetadata", "value", "Annotation value."},
    Description{"ProfileExchangeActivity", "", "An interval of exchange within a step."},
    Description{"ProfileExchangeActivity", "kind", "What the tile does during the interval."},
    Description{"ProfileExchangeActivity", "start_cycle", "Cycle at which the interval starts."},
    Description{"ProfileExchangeActivity", "end_cycle", "Cycle at which it ends."},
    Description{"DebugSymbol", "", "A named address for debuggers."},
    Description{"DebugSymbol", "name", "Symbol name; non-empty in a valid package."},
    Description{"DebugSymbol", "address", "The symbol's address."},
    Description{"DebugRegion", "", "A named memory range for debuggers."},
    Description{"DebugRegion", "physical_tile", "Tile the range lies on; 4294967295 (0xffffffff) marks a range that belongs to no single tile."},
    Description{"DebugRegion", "address", "First address of the range."},
    Description{"DebugRegion", "size", "Length of the range in bytes; non-zero in a valid package."},
    Description{"DebugRegion", "name", "Name of the range; non-empty in a valid package."},
};

// Finds the text by a linear scan over the table. It runs once per record and once per field while
// the schema is built.
std::string_view description_of(std::string_view record, std::string_view field) {
  for (const auto& description : DESCRIPTIONS) {
    if (description.record == record && description.field == field) {
      return description.text;
    }
  }
  // A pair missing from the table yields an empty view, which becomes an empty description string
  // rather than an error, so an undescribed field still compiles and appears in the schema.
  return {};
}

// The schemas of the records met so far, by record name.
class SchemaBuilder {
 public:
  // Maps a C++ field type to its schema at compile time. The branches are tried in order, so the
  // byte vector is matched before the general vector branch at the end, which would otherwise make
  // bytes an array of integers.
  template <class Value>
  Json schema_of() {
    // A std::string field accepts any JSON string.
    if constexpr (std::same_as<Value, std::string>) {
      return Json{{"type", "string"}};
    } else if constexpr (std::same_as<Value, std::vector<std::uint8_t>>) {
      // Two hex digits per byte, in either case, and any number of pairs: "" and "0aFF" match,
      // while "abc" does not, having an odd count of digits.
      return Json{{"type", "string"}, {"pattern", "^([0-9a-fA-F]{2})*$"}};
    } else if constexpr (std::unsigned_integral<Value>) {
      // JSON integers, or hex strings as dump --hex writes addresses.
      return Json{{"anyOf", Json::array({
                                Json{{"type", "integer"},
                                     {"minimum", 0},
                                     {"maximum", std::numeric_limits<Value>::max()}},
                                Json{{"type", "string"}, {"pattern", "^0[xX][0-9a-fA-F]+$"}},
                            })}};
    } else if constexpr (fields::Enumeration<Value>) {
      // An enumeration accepts only the names from its Enumerators table, in that table's order;
      // its numeric values never appear in the schema.
      Json names = Json::array();
      for (const auto& [value, name] : fields::Enumerators<Value>::names) {
        names.push_back(name);
      }
      return Json{{"enum", std::move(names)}};
    } else if constexpr (fields::Record<Value>) {
      // The key under $defs, and also the name by which description_of looks the record up.
      const std::string name(fields::RecordFields<Value>::name);
      // Only the first meeting builds the schema. Any later one sees the key and returns only the
      // reference below, even one made from inside the record's own fields while its schema is
      // still being built.
      if (!definitions_.contains(name)) {
        definitions_[name] = nullptr;  // taken, so that a record met again is referred to
        definitions_[name] = record_schema<Value>();
      }
      // For example, a record whose RecordFields name is Segment gets {"$ref": "#/$defs/Segment"}.
      // The call for Application returns the reference that application_json_schema lifts to the
      // top level.
      return Json{{"$ref", "#/$defs/" + name}};
    } else {
      // Whatever type is left must be a std::vector, or compilation stops here. Its items take the
      // element's schema, so a vector of records becomes an array of references.
      static_assert(std::same_as<Value, std::vector<typename Value::value_type>>, "a field of an unknown type");
      return Json{{"type", "array"}, {"items", schema_of<typename Value::value_type>()}};
    }
  }

  // Moves the collected definitions out, so it is called once, after every schema_of call.
  [[nodiscard]] Json take_definitions() { return std::move(definitions_); }

 private:
  // Builds an object schema with one property per entry of RecordFields<Record>::fields; each
  // entry supplies a name and a member pointer.
  template <fields::Record Record>
  Json record_schema() {
    const auto record_name = fields::RecordFields<Record>::name;
    // A default-constructed record gives each field's default, the value an omitted field takes,
    // so Record must be default-constructible.
    const Record defaults{};
    Json properties = Json::object();
    // A comma fold over the fields tuple, in tuple order. Each field's type is that of
    // defaults.*member with const and reference removed, and it picks the schema_of branch: a
    // std::uint32_t field, for example, reaches the unsigned branch with maximum 4294967295.
    std::apply(
        [&](const auto&... field) {
          ((properties[std::string(field.name)] = field_schema<std::remove_cvref_t<decltype(defaults.*field.member)>>(
                record_name, field.name, defaults.*field.member)),
           ...);
        },
        fields::RecordFields<Record>::fields);
    // Every property is optional, since no required list is written. additionalProperties false
    // makes any key not in the field table, such as a misspelt one, fail validation.
    return Json{{"type", "object"},
                {"description", description_of(record_name, "")},
                {"properties", std::move(properties)},
                {"additionalProperties", false}};
  }

  // Takes the type's schema and adds the field's description beside it, even next to a $ref, which
  // the 2020-12 draft permits.
  template <class Value>
  Json field_schema(std::string_view record, std::string_view field, const Value& default_value) {
    Json schema = schema_of<Value>();
    schema["description"] = description_of(record, field);
    // Records get no default, since their own fields carry one. Every other value, vectors of
    // records included, is encoded by the same encoder the JSON output uses, so the default has
    // the form the writer gives it.
    if constexpr (!fields::Record<Value>) {
      schema["default"] = json_encode_detail::encode(default_value);
    }
    return schema;
  }

  // Record name to schema; null marks a record whose schema is still being built.
  Json definitions_ = Json::object();
};

}  // namespace

// Returns the whole schema as text: the root refers to the Application definition, and $defs holds
// every record reachable from Application's fields.
std::string application_json_schema() {
  SchemaBuilder builder;
  // Must run before take_definitions, since walking Application is what fills the definitions.
  Json root = builder.schema_of<Application>();
  Json schema{
      {"$schema", "https://json-schema.org/draft/2020-12/schema"},
      {"title", "Zor application package, JSON form"},
      {"description",
       "The JSON form of an application package that zorpkg dump writes and zorpkg pack reads. An omitted field takes "
       "its default; numbers are JSON integers or hex strings such as \"0x4c000\"; byte fields are hex digits."},
      {"$ref", root["$ref"]},
      {"$defs", builder.take_definitions()},
  };
  return dump_json(schema);
}

}  // namespace zor

// The in-memory model of an application package and of a cycle-profile
// report. Every record is a plain value that owns everything it holds; every
// field starts at the default of its schema field, so designated
// initializers may name any subset.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/files.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zor {

// Header values of every package. They are constants of the format, not
// fields of the model.
inline constexpr std::uint32_t PACKAGE_SCHEMA_VERSION = 5;
inline constexpr std::string_view PACKAGE_TARGET = "zor21";
// The tile memory window: segments and binding slices lie in
// [TILE_MEMORY_BASE, TILE_MEMORY_END).
inline constexpr std::uint32_t TILE_MEMORY_BASE = 0x4c000;
inline constexpr std::uint32_t TILE_MEMORY_SIZE = 0x9c000;
inline constexpr std::uint32_t TILE_MEMORY_END = TILE_MEMORY_BASE + TILE_MEMORY_SIZE;
// Schema version written into profile report files; versions 1 to this one
// are read.
inline constexpr std::uint32_t PROFILE_SCHEMA_VERSION = 5;
// A debug region with this tile number belongs to no single tile.
inline constexpr std::uint32_t NO_PHYSICAL_TILE = 0xffffffff;

// What a profiled step does.
enum class ProfileStepKind : std::uint16_t { Exchange = 0, Compute = 1, Synchronization = 2, Idle = 3 };

// What a tile does during an exchange interval.
enum class ExchangeActivityKind : std::uint16_t { Send = 0, Receive = 1, PartnerBusy = 2 };

// One loadable piece of a tile image: `data` fills its first bytes, the rest
// up to `memory_size` is zero.
struct Segment {
  std::uint32_t address = 0;
  std::uint32_t memory_size = 0;
  std::vector<std::uint8_t> data{};
  std::uint32_t flags = 0;

  bool operator==(const Segment&) const = default;
};

// What is loaded onto one physical tile.
struct TileImage {
  std::uint32_t physical_tile = 0;
  std::uint32_t entry_point = 0;
  std::uint32_t command_address = 0;
  std::uint32_t diagnostic_address = 0;
  std::vector<Segment> segments{};

  bool operator==(const TileImage&) const = default;
};

// One contiguous piece of a binding, placed on one tile.
struct RegionSlice {
  std::uint32_t tile = 0;
  std::uint32_t tile_address = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t size = 0;

  bool operator==(const RegionSlice&) const = default;
};

// A named host tensor and where its bytes live on the device.
struct Binding {
  std::string name{};
  std::string dtype{};
  std::vector<std::uint32_t> shape{};
  std::vector<RegionSlice> slices{};

  bool operator==(const Binding&) const = default;
};

// One entry of the host page table.
struct HostPage {
  std::uint32_t index = 0;
  std::uint64_t size = 0;

  bool operator==(const HostPage&) const = default;
};

// One piece of a host call's data stream, within a host page.
struct HostSlice {
  std::uint32_t page = 0;
  std::uint64_t page_offset = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t size = 0;

  bool operator==(const HostSlice&) const = default;
};

// One host call: its command, the slices it moves in each direction and how
// they are batched.
struct HostCall {
  std::string name{};
  std::uint32_t command = 0;
  std::uint32_t phases = 0;
  std::vector<HostSlice> inputs{};
  std::vector<HostSlice> outputs{};
  std::uint32_t invocations = 1;
  std::vector<std::uint32_t> input_batch_ends{};
  std::vector<std::uint32_t> output_batch_ends{};

  bool operator==(const HostCall&) const = default;
};

// The host side of data exchange: pages, attach order and calls.
struct HostExchange {
  std::uint32_t startup_mark = 0;
  std::uint32_t command_page = 0;
  std::uint64_t command_offset = 0;
  std::vector<HostPage> pages{};
  std::vector<std::uint32_t> attach_order{};
  std::vector<HostCall> calls{};

  bool operator==(const HostExchange&) const = default;
};

// A named way to start the program.
struct EntryPoint {
  std::string name{};
  std::uint32_t command = 0;
  std::uint32_t external_syncs = 0;

  bool operator==(const EntryPoint&) const = default;
};

// One write to a 32-bit device configuration register.
struct DeviceConfigWrite {
  std::uint32_t offset = 0;
  std::uint32_t value = 0;

  bool operator==(const DeviceConfigWrite&) const = default;
};

// One name/value annotation of a profile step.
struct ProfileMetadata {
  std::string name{};
  std::string value{};

  bool operator==(const ProfileMetadata&) const = default;
};

// One exchange interval within a profile step.
struct ProfileExchangeActivity {
  ExchangeActivityKind kind = ExchangeActivityKind::Send;
  std::uint32_t start_cycle = 0;
  std::uint32_t end_cycle = 0;

  bool operator==(const ProfileExchangeActivity&) const = default;
};

// One step of a tile's execution, as the compiler describes it.
struct ProfileStep {
  std::uint32_t local_index = 0;
  std::uint32_t phase = 0;
  std::uint32_t epoch = 0;
  std::string operation{};
  ProfileStepKind kind = ProfileStepKind::Exchange;
  std::string kernel{};
  std::vector<ProfileMetadata> metadata{};
  std::vector<ProfileExchangeActivity> exchange_activities{};
  std::uint32_t exchange_event_cycles = 0;

  bool operator==(const ProfileStep&) const = default;
};

// The profiled steps of one tile; step i has local_index i.
struct TileProfilePlan {
  std::uint32_t physical_tile = 0;
  std::vector<ProfileStep> steps{};

  bool operator==(const TileProfilePlan&) const = default;
};

// A named address for debuggers.
struct DebugSymbol {
  std::string name{};
  std::uint32_t address = 0;

  bool operator==(const DebugSymbol&) const = default;
};

// A named memory range for debuggers, on one tile or (NO_PHYSICAL_TILE) on
// none in particular.
struct DebugRegion {
  std::uint32_t physical_tile = 0;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::string name{};

  bool operator==(const DebugRegion&) const = default;
};

// One step with the cycle counters that bound it.
struct CycleSample {
  ProfileStep step{};
  std::uint32_t start_cycle = 0;
  std::uint32_t end_cycle = 0;

  bool operator==(const CycleSample&) const = default;
};

// The samples of one profiled tile, in plan order.
struct TileProfile {
  std::uint32_t physical_tile = 0;
  std::vector<CycleSample> samples{};

  bool operator==(const TileProfile&) const = default;
};

// The cycle profile of one run, as derived by Application::profile_report
// and stored in a profile report file.
struct ProfileReport {
  std::uint64_t clock_hz = 0;
  std::vector<TileProfile> tiles{};

  // Checks that every length can be stored, then writes the report file (one
  // framed message) to `output`, which is borrowed for the call. Fails with
  // Invalid for a length the format cannot hold (nothing written), with the
  // sink's own error when the sink refuses bytes (the sink keeps what it
  // accepted), or with Capnp when the message layer fails.
  [[nodiscard]] Result<void> write(ByteSink& output) const;
  // The same, appended to `output`; on failure `output` keeps its former
  // contents.
  [[nodiscard]] Result<void> write(std::vector<std::uint8_t>& output) const;

  // Reads the profile report file at the start of `input`, which is borrowed
  // for the call; bytes after the message are ignored. Fails with Capnp for
  // broken framing or pointers, Invalid for an unsupported schema version,
  // Utf8 or SchemaEnum for a bad field; element errors carry their location.
  [[nodiscard]] static Result<ProfileReport> read(std::span<const std::uint8_t> input);

  // The file forms, read and written as read_path and OutputFile do (see
  // files.hpp): reading takes the report's message and no more, and fails
  // with an Io error for the file itself; writing replaces the file whole.
  [[nodiscard]] static Result<ProfileReport> read_file(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes = DEFAULT_MAX_INPUT_BYTES);
  [[nodiscard]] Result<void> write_file(const std::filesystem::path& path) const;

  bool operator==(const ProfileReport&) const = default;
};

// The root record of an application package.
struct Application {
  std::string compiler_version = "0.1.0";
  std::vector<TileImage> tiles{};
  std::vector<Binding> inputs{};
  std::vector<Binding> outputs{};
  std::vector<Binding> weights{};
  HostExchange host_exchange{};
  std::vector<EntryPoint> entry_points{};
  std::vector<DeviceConfigWrite> device_config_writes{};
  std::vector<TileProfilePlan> profile_tiles{};
  std::vector<DebugSymbol> debug_symbols{};
  std::vector<DebugRegion> debug_regions{};

  // Applies every package rule in order and returns the first violation as
  // Invalid, with the offending element's location and a detail.
  [[nodiscard]] Result<void> validate() const;

  // Validates, checks that every length can be stored, then writes the
  // package (one framed message) to `output`, which is borrowed for the call.
  // Fails with the validation error or Invalid for a length the format cannot
  // hold (nothing written), with the sink's own error when the sink refuses
  // bytes (the sink keeps what it accepted), or with Capnp when the message
  // layer fails.
  [[nodiscard]] Result<void> write(ByteSink& output) const;
  // The same, appended to `output`; on failure `output` keeps its former
  // contents.
  [[nodiscard]] Result<void> write(std::vector<std::uint8_t>& output) const;

  // Reads the package at the start of `input`, which is borrowed for the
  // call; bytes after the message are ignored. Checks everything decode
  // checks, then validates. The application owns all it holds.
  [[nodiscard]] static Result<Application> read(std::span<const std::uint8_t> input);

  // The file forms, as for ProfileReport; writing validates first and
  // touches no file when validation fails.
  [[nodiscard]] static Result<Application> read_file(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes = DEFAULT_MAX_INPUT_BYTES);
  [[nodiscard]] Result<void> write_file(const std::filesystem::path& path) const;
  // Everything read does except the package rules: framing and reader
  // limits, the header, UTF-8 of every text, enumerator values. So a package
  // that is well formed but breaks a rule can still be inspected. Fails with
  // Capnp, Invalid (header), Utf8 or SchemaEnum; element errors carry their
  // location.
  [[nodiscard]] static Result<Application> decode(std::span<const std::uint8_t> input);

  // The initial memory image of one tile, starting at its lowest segment
  // address. Meant for a validated application; for any other it fails with
  // Invalid rather than leave the image's bounds or allocate more than tile
  // memory.
  [[nodiscard]] Result<std::vector<std::uint8_t>> tile_image(std::uint32_t physical_tile) const;

  // Derives the cycle profile of a run from the run's output buffer (the
  // output bindings one after another), which is borrowed for the call.
  // Needs the output binding "profile.cycles" and a slice of it for every
  // profile plan; fails with Invalid otherwise or when a slice does not fit
  // the buffer.
  [[nodiscard]] Result<ProfileReport> profile_report(std::span<const std::uint8_t> output,
                                                     std::uint64_t clock_hz) const;

  bool operator==(const Application&) const = default;
};

}  // namespace zor

// The in-memory model of an application package and of a cycle-profile
// report. Every record is a plain value; every field starts at the default of
// its schema field, so designated initializers may name any subset.
//
// The records of a package that hold texts or byte vectors are templates
// over how they hold them: `Owned` records (Segment, Application, ...) own
// everything, `Borrowed` ones (SegmentView, ApplicationView, ...) hold string
// views and byte views into bytes someone else keeps alive, as PackageView
// (package_view.hpp) hands them out. Lists of records and of numbers are
// vectors in both. Both forms share one definition, so every rule, the debug
// text and the field tables apply to both.
#pragma once

#include <zor/package/byte_sink.hpp>
#include <zor/package/error.hpp>
#include <zor/package/files.hpp>

#include <algorithm>
#include <concepts>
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

// Bytes borrowed from a buffer that outlives the view: a span that compares
// by content, so borrowed records compare as owned ones do.
class ByteView : public std::span<const std::uint8_t> {
 public:
  using std::span<const std::uint8_t>::span;
  constexpr ByteView(std::span<const std::uint8_t> bytes) noexcept  // NOLINT(google-explicit-constructor)
      : std::span<const std::uint8_t>(bytes) {}

  friend bool operator==(ByteView a, ByteView b) noexcept { return std::ranges::equal(a, b); }
};

// Records that own their texts and bytes.
struct Owned {
  using Text = std::string;
  using Bytes = std::vector<std::uint8_t>;
};

// Records that borrow them; valid as long as the bytes they point into.
struct Borrowed {
  using Text = std::string_view;
  using Bytes = ByteView;
};

// One of the two storages above.
template <class S>
concept Storage = std::same_as<S, Owned> || std::same_as<S, Borrowed>;

// One loadable piece of a tile image: `data` fills its first bytes, the rest
// up to `memory_size` is zero.
template <Storage S>
struct BasicSegment {
  std::uint32_t address = 0;
  std::uint32_t memory_size = 0;
  typename S::Bytes data{};
  std::uint32_t flags = 0;

  bool operator==(const BasicSegment&) const = default;
};
using Segment = BasicSegment<Owned>;
using SegmentView = BasicSegment<Borrowed>;

// What is loaded onto one physical tile.
template <Storage S>
struct BasicTileImage {
  std::uint32_t physical_tile = 0;
  std::uint32_t entry_point = 0;
  std::uint32_t command_address = 0;
  std::uint32_t diagnostic_address = 0;
  std::vector<BasicSegment<S>> segments{};

  bool operator==(const BasicTileImage&) const = default;
};
using TileImage = BasicTileImage<Owned>;
using TileImageView = BasicTileImage<Borrowed>;

// One contiguous piece of a binding, placed on one tile.
struct RegionSlice {
  std::uint32_t tile = 0;
  std::uint32_t tile_address = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t size = 0;

  bool operator==(const RegionSlice&) const = default;
};

// A named host tensor and where its bytes live on the device.
template <Storage S>
struct BasicBinding {
  typename S::Text name{};
  typename S::Text dtype{};
  std::vector<std::uint32_t> shape{};
  std::vector<RegionSlice> slices{};

  bool operator==(const BasicBinding&) const = default;
};
using Binding = BasicBinding<Owned>;
using BindingView = BasicBinding<Borrowed>;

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
template <Storage S>
struct BasicHostCall {
  typename S::Text name{};
  std::uint32_t command = 0;
  std::uint32_t phases = 0;
  std::vector<HostSlice> inputs{};
  std::vector<HostSlice> outputs{};
  std::uint32_t invocations = 1;
  std::vector<std::uint32_t> input_batch_ends{};
  std::vector<std::uint32_t> output_batch_ends{};

  bool operator==(const BasicHostCall&) const = default;
};
using HostCall = BasicHostCall<Owned>;
using HostCallView = BasicHostCall<Borrowed>;

// The host side of data exchange: pages, attach order and calls.
template <Storage S>
struct BasicHostExchange {
  std::uint32_t startup_mark = 0;
  std::uint32_t command_page = 0;
  std::uint64_t command_offset = 0;
  std::vector<HostPage> pages{};
  std::vector<std::uint32_t> attach_order{};
  std::vector<BasicHostCall<S>> calls{};

  bool operator==(const BasicHostExchange&) const = default;
};
using HostExchange = BasicHostExchange<Owned>;
using HostExchangeView = BasicHostExchange<Borrowed>;

// A named way to start the program.
template <Storage S>
struct BasicEntryPoint {
  typename S::Text name{};
  std::uint32_t command = 0;
  std::uint32_t external_syncs = 0;

  bool operator==(const BasicEntryPoint&) const = default;
};
using EntryPoint = BasicEntryPoint<Owned>;
using EntryPointView = BasicEntryPoint<Borrowed>;

// One write to a 32-bit device configuration register.
struct DeviceConfigWrite {
  std::uint32_t offset = 0;
  std::uint32_t value = 0;

  bool operator==(const DeviceConfigWrite&) const = default;
};

// One name/value annotation of a profile step.
template <Storage S>
struct BasicProfileMetadata {
  typename S::Text name{};
  typename S::Text value{};

  bool operator==(const BasicProfileMetadata&) const = default;
};
using ProfileMetadata = BasicProfileMetadata<Owned>;
using ProfileMetadataView = BasicProfileMetadata<Borrowed>;

// One exchange interval within a profile step.
struct ProfileExchangeActivity {
  ExchangeActivityKind kind = ExchangeActivityKind::Send;
  std::uint32_t start_cycle = 0;
  std::uint32_t end_cycle = 0;

  bool operator==(const ProfileExchangeActivity&) const = default;
};

// One step of a tile's execution, as the compiler describes it.
template <Storage S>
struct BasicProfileStep {
  std::uint32_t local_index = 0;
  std::uint32_t phase = 0;
  std::uint32_t epoch = 0;
  typename S::Text operation{};
  ProfileStepKind kind = ProfileStepKind::Exchange;
  typename S::Text kernel{};
  std::vector<BasicProfileMetadata<S>> metadata{};
  std::vector<ProfileExchangeActivity> exchange_activities{};
  std::uint32_t exchange_event_cycles = 0;

  bool operator==(const BasicProfileStep&) const = default;
};
using ProfileStep = BasicProfileStep<Owned>;
using ProfileStepView = BasicProfileStep<Borrowed>;

// The profiled steps of one tile; step i has local_index i.
template <Storage S>
struct BasicTileProfilePlan {
  std::uint32_t physical_tile = 0;
  std::vector<BasicProfileStep<S>> steps{};

  bool operator==(const BasicTileProfilePlan&) const = default;
};
using TileProfilePlan = BasicTileProfilePlan<Owned>;
using TileProfilePlanView = BasicTileProfilePlan<Borrowed>;

// A named address for debuggers.
template <Storage S>
struct BasicDebugSymbol {
  typename S::Text name{};
  std::uint32_t address = 0;

  bool operator==(const BasicDebugSymbol&) const = default;
};
using DebugSymbol = BasicDebugSymbol<Owned>;
using DebugSymbolView = BasicDebugSymbol<Borrowed>;

// A named memory range for debuggers, on one tile or (NO_PHYSICAL_TILE) on
// none in particular.
template <Storage S>
struct BasicDebugRegion {
  std::uint32_t physical_tile = 0;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  typename S::Text name{};

  bool operator==(const BasicDebugRegion&) const = default;
};
using DebugRegion = BasicDebugRegion<Owned>;
using DebugRegionView = BasicDebugRegion<Borrowed>;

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
  // for the call; bytes after the message are ignored. Fails with Invalid
  // when the input is another kind of file (see file_kind.hpp), Capnp for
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

// The root record of an application package. `Application` owns all it
// holds; `ApplicationView` borrows its texts and bytes (see PackageView), and
// offers validate and tile_image, which are the same code for both.
template <Storage S>
struct BasicApplication {
  static constexpr bool owning = std::same_as<S, Owned>;

  typename S::Text compiler_version = "0.1.0";
  std::vector<BasicTileImage<S>> tiles{};
  std::vector<BasicBinding<S>> inputs{};
  std::vector<BasicBinding<S>> outputs{};
  std::vector<BasicBinding<S>> weights{};
  BasicHostExchange<S> host_exchange{};
  std::vector<BasicEntryPoint<S>> entry_points{};
  std::vector<DeviceConfigWrite> device_config_writes{};
  std::vector<BasicTileProfilePlan<S>> profile_tiles{};
  std::vector<BasicDebugSymbol<S>> debug_symbols{};
  std::vector<BasicDebugRegion<S>> debug_regions{};

  // Applies every package rule in order and returns the first violation as
  // Invalid, with the offending element's location and a detail.
  [[nodiscard]] Result<void> validate() const;

  // Validates, checks that every length can be stored, then writes the
  // package (one framed message) to `output`, which is borrowed for the call.
  // Fails with the validation error or Invalid for a length the format cannot
  // hold (nothing written), with the sink's own error when the sink refuses
  // bytes (the sink keeps what it accepted), or with Capnp when the message
  // layer fails.
  [[nodiscard]] Result<void> write(ByteSink& output) const
    requires owning;
  // The same, appended to `output`; on failure `output` keeps its former
  // contents.
  [[nodiscard]] Result<void> write(std::vector<std::uint8_t>& output) const
    requires owning;

  // Reads the package at the start of `input`, which is borrowed for the
  // call; bytes after the message are ignored. Checks everything decode
  // checks, then validates. The application owns all it holds: each text
  // and byte vector is copied once.
  [[nodiscard]] static Result<BasicApplication> read(std::span<const std::uint8_t> input)
    requires owning;

  // The file forms, as for ProfileReport; writing validates first and
  // touches no file when validation fails.
  [[nodiscard]] static Result<BasicApplication> read_file(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes = DEFAULT_MAX_INPUT_BYTES)
    requires owning;
  [[nodiscard]] Result<void> write_file(const std::filesystem::path& path) const
    requires owning;
  // Everything read does except the package rules: framing and reader
  // limits, the header, UTF-8 of every text, enumerator values. So a package
  // that is well formed but breaks a rule can still be inspected. Fails with
  // Invalid for another kind of file (see file_kind.hpp), Capnp, Invalid
  // (header), Utf8 or SchemaEnum; element errors carry their location.
  [[nodiscard]] static Result<BasicApplication> decode(std::span<const std::uint8_t> input)
    requires owning;

  // The initial memory image of one tile, starting at its lowest segment
  // address. Meant for a validated application; for any other it fails with
  // Invalid rather than leave the image's bounds or allocate more than tile
  // memory.
  [[nodiscard]] Result<std::vector<std::uint8_t>> tile_image(std::uint32_t physical_tile) const;

  // Derives the cycle profile of a run from the run's output buffer (the
  // output bindings one after another), which is borrowed for the call.
  // Needs the output binding "profile.cycles" and a slice of it for every
  // profile plan; fails with Invalid otherwise or when a slice does not fit
  // the buffer. The report owns all it holds, also when derived from a view.
  [[nodiscard]] Result<ProfileReport> profile_report(std::span<const std::uint8_t> output,
                                                     std::uint64_t clock_hz) const;

  bool operator==(const BasicApplication&) const = default;
};
using Application = BasicApplication<Owned>;
using ApplicationView = BasicApplication<Borrowed>;

}  // namespace zor

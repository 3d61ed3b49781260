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
// fields of the model: the schema version written and required,
inline constexpr std::uint32_t PACKAGE_SCHEMA_VERSION = 5;
// and the target the package is built for.
inline constexpr std::string_view PACKAGE_TARGET = "zor21";
// The tile memory window: segments and binding slices lie in
// [TILE_MEMORY_BASE, TILE_MEMORY_END).
inline constexpr std::uint32_t TILE_MEMORY_BASE = 0x4c000;
// Bytes of tile memory in the window.
inline constexpr std::uint32_t TILE_MEMORY_SIZE = 0x9c000;
// One past the window's last address.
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
  // Views `bytes`; implicit, so that any span of bytes is usable where a
  // ByteView is.
  constexpr ByteView(std::span<const std::uint8_t> bytes) noexcept  // NOLINT(google-explicit-constructor)
      : std::span<const std::uint8_t>(bytes) {}

  // Equal when both hold the same bytes, wherever they lie.
  friend bool operator==(ByteView a, ByteView b) noexcept { return std::ranges::equal(a, b); }
};

// Records that own their texts and bytes.
struct Owned {
  // A text the record owns.
  using Text = std::string;
  // Bytes the record owns.
  using Bytes = std::vector<std::uint8_t>;
};

// Records that borrow them; valid as long as the bytes they point into.
struct Borrowed {
  // A text viewed where someone else keeps it.
  using Text = std::string_view;
  // Bytes viewed where someone else keeps them.
  using Bytes = ByteView;
};

// One of the two storages above.
template <class S>
concept Storage = std::same_as<S, Owned> || std::same_as<S, Borrowed>;

// One loadable piece of a tile image: `data` fills its first bytes, the rest
// up to `memory_size` is zero.
template <Storage S>
struct BasicSegment {
  // Tile memory address of the segment's first byte.
  std::uint32_t address = 0;
  // Bytes the segment occupies in tile memory; 0 occupies nothing.
  std::uint32_t memory_size = 0;
  // Initial contents; no longer than memory_size in a valid package.
  typename S::Bytes data{};
  // Attribute bits, stored and compared unchanged; nothing here interprets
  // them.
  std::uint32_t flags = 0;

  bool operator==(const BasicSegment&) const = default;
};
using Segment = BasicSegment<Owned>;
using SegmentView = BasicSegment<Borrowed>;

// What is loaded onto one physical tile.
template <Storage S>
struct BasicTileImage {
  // The physical tile that receives this image; bindings, debug regions and
  // profile plans name tiles by this number.
  std::uint32_t physical_tile = 0;
  // Tile memory address at which the tile starts executing.
  std::uint32_t entry_point = 0;
  // Tile memory address of the tile's command location.
  std::uint32_t command_address = 0;
  // Tile memory address of the tile's diagnostic location.
  std::uint32_t diagnostic_address = 0;
  // The loadable pieces of the image.
  std::vector<BasicSegment<S>> segments{};

  bool operator==(const BasicTileImage&) const = default;
};
using TileImage = BasicTileImage<Owned>;
using TileImageView = BasicTileImage<Borrowed>;

// One contiguous piece of a binding, placed on one tile.
struct RegionSlice {
  // Physical tile that holds the piece.
  std::uint32_t tile = 0;
  // Tile memory address of the piece on that tile.
  std::uint32_t tile_address = 0;
  // Byte offset of the piece within the binding's host-side bytes.
  std::uint64_t file_offset = 0;
  // Length of the piece in bytes.
  std::uint64_t size = 0;

  bool operator==(const RegionSlice&) const = default;
};

// A named host tensor and where its bytes live on the device.
template <Storage S>
struct BasicBinding {
  // Name of the tensor; non-empty and unique across the inputs, outputs and
  // weights of an application.
  typename S::Text name{};
  // Element type name, as the producer wrote it; not interpreted here.
  typename S::Text dtype{};
  // Dimension sizes, outermost first; not interpreted here.
  std::vector<std::uint32_t> shape{};
  // The pieces of the tensor's bytes and the tile memory they occupy.
  std::vector<RegionSlice> slices{};

  bool operator==(const BasicBinding&) const = default;
};
using Binding = BasicBinding<Owned>;
using BindingView = BasicBinding<Borrowed>;

// One entry of the host page table.
struct HostPage {
  // The page's number, by which host slices, the command page and the attach
  // order name it.
  std::uint32_t index = 0;
  // Length of the page in bytes.
  std::uint64_t size = 0;

  bool operator==(const HostPage&) const = default;
};

// One piece of a host call's data stream, within a host page.
struct HostSlice {
  // Index (HostPage::index) of the page that holds the piece.
  std::uint32_t page = 0;
  // Byte offset of the piece within that page.
  std::uint64_t page_offset = 0;
  // Byte offset of the piece within the call's host-side stream.
  std::uint64_t file_offset = 0;
  // Length of the piece in bytes.
  std::uint64_t size = 0;

  bool operator==(const HostSlice&) const = default;
};

// One host call: its command, the slices it moves in each direction and how
// they are batched.
template <Storage S>
struct BasicHostCall {
  // Name of the call, used in messages that concern it.
  typename S::Text name{};
  // Command value that identifies the call.
  std::uint32_t command = 0;
  // Number of phases of the call.
  std::uint32_t phases = 0;
  // Pieces the call sends to the device, in stream order.
  std::vector<HostSlice> inputs{};
  // Pieces the call receives from the device, in stream order.
  std::vector<HostSlice> outputs{};
  // Number of times the call is invoked; 1 unless set.
  std::uint32_t invocations = 1;
  // Batch boundaries over `inputs`: entry i is one past the last input slice
  // of batch i, so entries rise strictly and the last equals inputs.size();
  // empty only without input slices.
  std::vector<std::uint32_t> input_batch_ends{};
  // The same over `outputs`.
  std::vector<std::uint32_t> output_batch_ends{};

  bool operator==(const BasicHostCall&) const = default;
};
using HostCall = BasicHostCall<Owned>;
using HostCallView = BasicHostCall<Borrowed>;

// The host side of data exchange: pages, attach order and calls.
template <Storage S>
struct BasicHostExchange {
  // Marker value of the host startup protocol, stored unchanged.
  std::uint32_t startup_mark = 0;
  // Index (HostPage::index) of the page that holds the 4-byte command word.
  std::uint32_t command_page = 0;
  // Byte offset of the command word within the command page.
  std::uint64_t command_offset = 0;
  // The host page table.
  std::vector<HostPage> pages{};
  // Page indices in the order in which the host attaches the pages.
  std::vector<std::uint32_t> attach_order{};
  // The host calls (stream transfers) of the program.
  std::vector<BasicHostCall<S>> calls{};

  bool operator==(const BasicHostExchange&) const = default;
};
using HostExchange = BasicHostExchange<Owned>;
using HostExchangeView = BasicHostExchange<Borrowed>;

// A named way to start the program.
template <Storage S>
struct BasicEntryPoint {
  // Name of the entry point.
  typename S::Text name{};
  // Command value that starts it.
  std::uint32_t command = 0;
  // Number of external synchronisations of this entry point.
  std::uint32_t external_syncs = 0;

  bool operator==(const BasicEntryPoint&) const = default;
};
using EntryPoint = BasicEntryPoint<Owned>;
using EntryPointView = BasicEntryPoint<Borrowed>;

// One write to a 32-bit device configuration register.
struct DeviceConfigWrite {
  // Byte offset of the register; a multiple of 4, unique within an
  // application.
  std::uint32_t offset = 0;
  // Value written to the register.
  std::uint32_t value = 0;

  bool operator==(const DeviceConfigWrite&) const = default;
};

// One name/value annotation of a profile step.
template <Storage S>
struct BasicProfileMetadata {
  // Annotation name.
  typename S::Text name{};
  // Annotation value.
  typename S::Text value{};

  bool operator==(const BasicProfileMetadata&) const = default;
};
using ProfileMetadata = BasicProfileMetadata<Owned>;
using ProfileMetadataView = BasicProfileMetadata<Borrowed>;

// One exchange interval within a profile step.
struct ProfileExchangeActivity {
  // What the tile does during the interval.
  ExchangeActivityKind kind = ExchangeActivityKind::Send;
  // Cycle at which the interval starts.
  std::uint32_t start_cycle = 0;
  // Cycle at which it ends.
  std::uint32_t end_cycle = 0;

  bool operator==(const ProfileExchangeActivity&) const = default;
};

// One step of a tile's execution, as the compiler describes it.
template <Storage S>
struct BasicProfileStep {
  // Position of the step in its tile's plan, from 0; the only field of a step
  // that is interpreted here, the others pass through unchanged.
  std::uint32_t local_index = 0;
  // Phase number of the step.
  std::uint32_t phase = 0;
  // Epoch number of the step.
  std::uint32_t epoch = 0;
  // Name of the operation the step belongs to.
  typename S::Text operation{};
  // What the step does.
  ProfileStepKind kind = ProfileStepKind::Exchange;
  // Name of the kernel the step runs.
  typename S::Text kernel{};
  // Free name/value annotations, in the producer's order.
  std::vector<BasicProfileMetadata<S>> metadata{};
  // Exchange intervals within the step.
  std::vector<ProfileExchangeActivity> exchange_activities{};
  // Cycle count of the step's exchange events.
  std::uint32_t exchange_event_cycles = 0;

  bool operator==(const BasicProfileStep&) const = default;
};
using ProfileStep = BasicProfileStep<Owned>;
using ProfileStepView = BasicProfileStep<Borrowed>;

// The profiled steps of one tile; step i has local_index i.
template <Storage S>
struct BasicTileProfilePlan {
  // Physical tile the plan belongs to.
  std::uint32_t physical_tile = 0;
  // The tile's steps in execution order.
  std::vector<BasicProfileStep<S>> steps{};

  bool operator==(const BasicTileProfilePlan&) const = default;
};
using TileProfilePlan = BasicTileProfilePlan<Owned>;
using TileProfilePlanView = BasicTileProfilePlan<Borrowed>;

// A named address for debuggers.
template <Storage S>
struct BasicDebugSymbol {
  // Symbol name; non-empty in a valid package.
  typename S::Text name{};
  // The symbol's address.
  std::uint32_t address = 0;

  bool operator==(const BasicDebugSymbol&) const = default;
};
using DebugSymbol = BasicDebugSymbol<Owned>;
using DebugSymbolView = BasicDebugSymbol<Borrowed>;

// A named memory range for debuggers, on one tile or (NO_PHYSICAL_TILE) on
// none in particular.
template <Storage S>
struct BasicDebugRegion {
  // Physical tile the range lies on, or NO_PHYSICAL_TILE.
  std::uint32_t physical_tile = 0;
  // First address of the range.
  std::uint32_t address = 0;
  // Length of the range in bytes; non-zero in a valid package.
  std::uint32_t size = 0;
  // Name of the range; non-empty in a valid package.
  typename S::Text name{};

  bool operator==(const BasicDebugRegion&) const = default;
};
using DebugRegion = BasicDebugRegion<Owned>;
using DebugRegionView = BasicDebugRegion<Borrowed>;

// One step with the cycle counters that bound it.
struct CycleSample {
  // A copy of the planned step.
  ProfileStep step{};
  // Tile cycle counter when the step began.
  std::uint32_t start_cycle = 0;
  // Tile cycle counter when the step ended.
  std::uint32_t end_cycle = 0;

  bool operator==(const CycleSample&) const = default;
};

// The samples of one profiled tile, in plan order.
struct TileProfile {
  // Physical tile number.
  std::uint32_t physical_tile = 0;
  // One sample per planned step, in plan order.
  std::vector<CycleSample> samples{};

  bool operator==(const TileProfile&) const = default;
};

// The cycle profile of one run, as derived by Application::profile_report
// and stored in a profile report file.
struct ProfileReport {
  // Clock rate of the device in hertz, as given to the derivation.
  std::uint64_t clock_hz = 0;
  // One entry per profiled tile, in the order of the application's
  // profile_tiles.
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
  // Writes the report file to `path`, replacing it whole (see OutputFile).
  [[nodiscard]] Result<void> write_file(const std::filesystem::path& path) const;

  bool operator==(const ProfileReport&) const = default;
};

// The root record of an application package. `Application` owns all it
// holds; `ApplicationView` borrows its texts and bytes (see PackageView), and
// offers validate and tile_image, which are the same code for both.
template <Storage S>
struct BasicApplication {
  // True for Application, false for ApplicationView: writing and reading need
  // owned records.
  static constexpr bool owning = std::same_as<S, Owned>;

  // Version text of the compiler that made the package, stored unchanged.
  typename S::Text compiler_version = "0.1.0";
  // The image of every tile the program uses, one per physical tile.
  std::vector<BasicTileImage<S>> tiles{};
  // Input tensors the host provides to the program.
  std::vector<BasicBinding<S>> inputs{};
  // Output tensors the program leaves for the host; a profiled run also
  // returns its cycle counters through one of them (see layout.hpp).
  std::vector<BasicBinding<S>> outputs{};
  // Weight tensors the host supplies to the program.
  std::vector<BasicBinding<S>> weights{};
  // Host pages, their attach order and the host calls.
  BasicHostExchange<S> host_exchange{};
  // Named ways to start the program.
  std::vector<BasicEntryPoint<S>> entry_points{};
  // Register writes that configure the device for this program.
  std::vector<DeviceConfigWrite> device_config_writes{};
  // For each profiled tile, the steps whose cycle counts a profiled run
  // records; empty when the program is not profiled.
  std::vector<BasicTileProfilePlan<S>> profile_tiles{};
  // Named addresses for debuggers.
  std::vector<BasicDebugSymbol<S>> debug_symbols{};
  // Named memory ranges for debuggers.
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
  // Writes the package file to `path`, replacing it whole (see OutputFile).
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

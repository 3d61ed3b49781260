// Structured-logging facade. The library reports events here; nothing is
// output unless the host program installs a sink. With no sink a call site
// costs one atomic load and a branch. Installing, replacing and removing the
// sink, and emitting events, are safe from any thread.
#pragma once

#include <zor/package/enum_names.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

namespace zor::log {

// Severity of an event, lowest first.
enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// The levels' names, as sinks show them.
inline constexpr auto LEVEL_NAMES = name_table<Level>({
    {Level::Trace, "TRACE"},
    {Level::Debug, "DEBUG"},
    {Level::Info, "INFO"},
    {Level::Warn, "WARN"},
    {Level::Error, "ERROR"},
});

// The upper-case name of a level: "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
[[nodiscard]] constexpr std::string_view level_name(Level level) noexcept { return LEVEL_NAMES.name(level); }

// Every event of this library carries this target.
inline constexpr std::string_view TARGET = "zor_package";

// A named value of an event: an unsigned integer or a display text. Views
// are valid only for the duration of the sink's call.
struct Field {
  std::string_view name;                                // what the value is
  std::variant<std::uint64_t, std::string_view> value;  // the value
};

// One event as a sink receives it; every view is valid only for the
// duration of the sink's call.
struct Event {
  Level level;                    // how severe it is
  std::string_view target;        // TARGET for every event of this library
  std::string_view message;       // what happened, in words
  std::span<const Field> fields;  // the values it concerns
};

// Receives the library's events; the host program implements it.
class Sink {
 public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  virtual ~Sink() = default;

  // Called on the thread that emits the event, possibly on several threads
  // at once. An exception thrown here is swallowed by the facade.
  virtual void log(const Event& event) = 0;
};

// Installs `sink` in place of the current one; nullptr removes it. An event
// being delivered to the previous sink completes with that sink.
void set_sink(std::shared_ptr<Sink> sink);

// The installed sink, or nullptr.
std::shared_ptr<Sink> current_sink();

namespace detail {
// Whether a sink is installed; read by enabled().
extern std::atomic<bool> sink_installed;
// Hands `event` to the installed sink, swallowing whatever it throws.
void dispatch(const Event& event) noexcept;
}  // namespace detail

// True when a sink is installed: call sites that must prepare a field (for
// example format a text) test this first.
inline bool enabled() noexcept { return detail::sink_installed.load(std::memory_order_acquire); }

// Reports an event with `fields` to the installed sink, if there is one.
// Never fails; the fields are borrowed for the call.
template <std::size_t N = 0>
inline void emit(Level level, std::string_view message, const std::array<Field, N>& fields = {}) noexcept {
  if (!enabled()) [[likely]] {
    return;
  }
  detail::dispatch(Event{level, TARGET, message, std::span<const Field>(fields)});
}

}  // namespace zor::log

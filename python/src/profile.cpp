/*
 * Exposes profile reports to Python: the ProfileReport class, which reads, writes, summarises and
 * exports reports and lays out their samples as a table, plus the module-level _comparison_json
 * and read_report. Option text is turned into library enums by origin_from and order_from, which
 * raise ValueError showing the value as passed. The long library work runs through without_gil,
 * and unwrap turns each failed Result into a Python exception. Exports stream through export_to,
 * so a target file appears only once it is complete. to_numpy writes rows straight into a
 * SampleRows block, which owns the string references those rows hold and stays alive as the
 * array's base; to_pandas converts that same array.
 */
#include "profile.hpp"

#include "arrays.hpp"
#include "errors.hpp"
#include "inputs.hpp"
#include "records.hpp"

#include <zor/package/chrome_trace.hpp>
#include <zor/package/files.hpp>
#include <zor/package/opened_files.hpp>
#include <zor/package/profile_compare.hpp>
#include <zor/package/profile_html.hpp>
#include <zor/package/profile_summary.hpp>
#include <zor/package/profile_timeline.hpp>
#include <zor/package/string_sink.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <filesystem>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zor_python {
namespace {

using zor::ProfileReport;

// An option's value is named in errors as Python shows it, which no text
// of any kind can keep from printing.
[[noreturn]] void raise_option(const char* option, const char* allowed, py::handle value) {
  // The message is built from repr(value), so any object shows as the caller passed it. For
  // example, time_origin=3 reads: time_origin must be "shared" or "per-tile", not 3.
  throw py::value_error(std::string(option) + " must be " + allowed + ", not " + std::string(py::repr(value)));
}

zor::TimeOrigin origin_from(py::handle value) {
  // An unmatched name leaves the optional empty and reaches raise_option, which never returns, so
  // the dereference below only runs on a match.
  const auto origin = zor::TIME_ORIGIN_NAMES.from_name(text_bytes(value, "time_origin"));
  if (!origin) {
    raise_option("time_origin", "\"shared\" or \"per-tile\"", value);
  }
  return *origin;
}

zor::SummaryOrder order_from(py::handle value) {
  const auto order = zor::summary_order_from_name(text_bytes(value, "order"));
  if (!order) {
    // The allowed list is spelled from SUMMARY_ORDER_NAMES, so the message follows the names the
    // library takes. The temporary string lives until raise_option has built its own.
    raise_option("order", ("one of " + zor::SUMMARY_ORDER_NAMES.listed()).c_str(), value);
  }
  return *order;
}

// Streams what `write` writes into the file at `path`, which appears whole
// once everything is written or not at all.
template <class Write>
void export_to(const std::filesystem::path& path, Write write) {
  // The output is opened and written without the GIL. in_file receives the result together with
  // the path before unwrap raises any failure.
  unwrap(in_file(without_gil([&] { return zor::write_then_commit(zor::OutputFile::open(path), write); }), path));
}

py::object read_report(py::handle source) {
  auto report = [&] {
    // A path-like source is mapped and parsed with the GIL released; any other source goes through
    // InputBytes and ProfileReport::read. Both branches yield the same Result type, so the lambda
    // has a single return type.
    if (is_path(source)) {
      const auto path = to_path(source);
      return without_gil([&] { return zor::read_profile_report(zor::MappedFile::open(path)); });
    }
    const InputBytes input(source, "a profile report");
    return input.use(&ProfileReport::read);
  }();
  // unwrap raises on a failed read; otherwise the report is moved into a new Python ProfileReport.
  return wrap_report(unwrap(std::move(report)));
}

py::bytes report_bytes(const ProfileReport& report) {
  std::vector<std::uint8_t> bytes;
  // The report is serialised into a local vector with the GIL released, then its bytes are copied
  // once into a Python bytes object.
  unwrap(without_gil([&] { return report.write(bytes); }));
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string summary_json(const ProfileReport& report, py::handle time_origin, std::size_t top, py::handle order,
                         bool tiles) {
  // Both options are parsed while the GIL is held, since parsing reads Python objects and may
  // raise. Only library work runs inside the lambda below.
  const auto origin = origin_from(time_origin);
  const auto sort = order_from(order);
  return unwrap(without_gil([&]() -> zor::Result<std::string> {
    const auto timeline = zor::profile_timeline(report, origin);
    const auto summary = zor::summarize_profile(report, timeline);
    // With every tile's load come every tile's samples, as in zorpkg.
    std::vector<std::size_t> sample_tiles(tiles ? report.tiles.size() : 0);
    std::iota(sample_tiles.begin(), sample_tiles.end(), std::size_t{0});
    const zor::SummaryJsonOptions options{
        .top = top, .order = sort, .tiles = tiles, .sample_tiles = std::move(sample_tiles)};
    zor::StringSink sink;
    // A failed write is forwarded as the lambda's error, and unwrap raises it once the GIL is held
    // again.
    if (auto written = zor::write_summary_json(report, timeline, summary, options, sink); !written) {
      return zor::forward_error(std::move(written));
    }
    return sink.take_text();
  }));
}

// The rows of a samples table. numpy fills and releases the text fields of a
// structured array it owns one element and field at a time, which costs far
// more than making the table; so the rows live in a block of their own that
// holds one reference per text field and releases them all at once.
class SampleRows {
 public:
  // calloc zero-fills the block, so every text slot starts as a null pointer. max(..., 1) keeps a
  // report with no samples from asking for zero bytes, whose result may be null and would look
  // like running out of memory.
  SampleRows(std::size_t rows, std::size_t row_size, std::vector<std::size_t> text_offsets)
      : rows_(rows), row_size_(row_size), text_offsets_(std::move(text_offsets)),
        block_(static_cast<std::byte*>(std::calloc(std::max<std::size_t>(rows * row_size, 1), 1))) {
    if (block_ == nullptr) {
      throw std::bad_alloc();
    }
  }
  // Two copies would each drop the same references and free the same block, so copying is
  // forbidden.
  SampleRows(const SampleRows&) = delete;
  SampleRows& operator=(const SampleRows&) = delete;
  ~SampleRows() {
    // Zero-filled rows not yet written hold no reference.
    for (std::size_t row = 0; row < rows_; ++row) {
      for (const auto offset : text_offsets_) {
        PyObject* text = nullptr;
        // The pointer is copied out with memcpy because the field's offset comes from the dtype
        // and need not suit a pointer's alignment. Py_XDECREF skips null slots.
        std::memcpy(&text, block_ + row * row_size_ + offset, sizeof text);
        Py_XDECREF(text);
      }
    }
    std::free(block_);
  }

  [[nodiscard]] std::byte* data() const noexcept { return block_; }

 private:
  std::size_t rows_;
  std::size_t row_size_;
  // The byte offsets, within one row, of the fields that hold PyObject pointers; only these are
  // released.
  std::vector<std::size_t> text_offsets_;
  // Holds rows * row_size bytes (at least one) from calloc, released with free.
  std::byte* block_;
};

// One row per sample in the layout of zor_package._frames.PROFILE_DTYPE, on
// the timeline of `origin` that leaves suspect samples out or counts them.
py::array samples_array(const ProfileReport& report, py::handle time_origin, bool include_suspect) {
  // The time origin is parsed first, so a bad value raises before any table is built.
  const auto timeline = zor::profile_timeline(report, origin_from(time_origin),
                                              include_suspect ? zor::SuspectSteps::Include : zor::SuspectSteps::LeaveOut);
  // The dtype is fetched from the Python module on each call, so every field offset and the row
  // size follow its definition there.
  const auto dtype = py::reinterpret_borrow<py::dtype>(py::module_::import("zor_package._frames").attr("PROFILE_DTYPE"));
  // The row count is the sum over all tiles; for example, tiles of 4 and 6 samples give 10 rows.
  std::size_t rows = 0;
  for (const auto& tile : report.tiles) {
    rows += tile.samples.size();
  }
  const auto fields = dtype.attr("fields");
  // dtype.fields maps each name to a tuple whose second item is the byte offset. A name the dtype
  // lacks raises here, before any row is written.
  const auto offset = [&](const char* name) { return fields[name].cast<py::tuple>()[1].cast<std::size_t>(); };
  const auto tile_at = offset("tile");
  const auto index_at = offset("local_index");
  const auto kind_at = offset("kind");
  const auto operation_at = offset("operation");
  const auto kernel_at = offset("kernel");
  const auto start_at = offset("start_cycle");
  const auto end_at = offset("end_cycle");
  const auto cycles_at = offset("cycles");
  const auto phase_at = offset("phase");
  const auto epoch_at = offset("epoch");
  const auto timeline_start_at = offset("timeline_start");
  const auto timeline_end_at = offset("timeline_end");
  const auto start_ns_at = offset("start_ns");
  const auto end_ns_at = offset("end_ns");
  const auto suspect_at = offset("suspect");
  // An unknown clock (0) makes every time in nanoseconds NaN. Otherwise the time is cycles * 1e9 /
  // hz; for example, 1330 cycles at 1.33e9 Hz give 1000.0 ns.
  const auto nanoseconds = [&](std::uint64_t cycles) {
    return report.clock_hz == 0 ? std::numeric_limits<double>::quiet_NaN()
                                : static_cast<double>(cycles) * 1e9 / static_cast<double>(report.clock_hz);
  };
  const auto row_size = static_cast<std::size_t>(dtype.itemsize());
  // Only operation and kernel hold text, so only their offsets are handed over for release. The
  // shared_ptr lets the array's base keep the rows alive.
  auto owned = std::make_shared<SampleRows>(rows, row_size, std::vector<std::size_t>{operation_at, kernel_at});

  // Each distinct text becomes one Python string that every row shares.
  std::unordered_map<std::string_view, py::object> texts;
  const auto text = [&](const std::string& value) {
    auto [found, added] = texts.try_emplace(value);
    if (added) {
      found->second = py::str(value);
    }
    // The map keeps one reference per text; each row slot takes its own through put_text, so rows
    // stay valid after the map is gone.
    return found->second.ptr();
  };
  auto* row = owned->data();
  // Each value is written in its C++ type's size, so that type must match the field's width in the
  // dtype. For example, kind is cast to std::uint8_t so that exactly one byte is written.
  const auto put_number = [&](std::size_t at, auto value) { std::memcpy(row + at, &value, sizeof value); };
  const auto put_text = [&](std::size_t at, PyObject* value) {
    // The reference is taken before the pointer is stored, so the slot owns it and the SampleRows
    // destructor drops it.
    Py_INCREF(value);
    std::memcpy(row + at, &value, sizeof value);
  };
  for (std::size_t tile_index = 0; tile_index < report.tiles.size(); ++tile_index) {
    const auto& tile = report.tiles[tile_index];
    // timeline.tiles is indexed like report.tiles, and its starts and ends like that tile's
    // samples.
    const auto& laid_out = timeline.tiles[tile_index];
    for (std::size_t index = 0; index < tile.samples.size(); ++index) {
      const auto& sample = tile.samples[index];
      put_number(tile_at, tile.physical_tile);
      put_number(index_at, sample.step.local_index);
      put_number(kind_at, static_cast<std::uint8_t>(sample.step.kind));
      put_text(operation_at, text(sample.step.operation));
      put_text(kernel_at, text(sample.step.kernel));
      put_number(start_at, sample.start_cycle);
      put_number(end_at, sample.end_cycle);
      put_number(cycles_at, zor::sample_cycles(sample));
      put_number(phase_at, sample.step.phase);
      put_number(epoch_at, sample.step.epoch);
      put_number(timeline_start_at, laid_out.starts[index]);
      put_number(timeline_end_at, laid_out.ends[index]);
      put_number(start_ns_at, nanoseconds(laid_out.starts[index]));
      put_number(end_ns_at, nanoseconds(laid_out.ends[index]));
      put_number(suspect_at, zor::sample_suspect(sample));
      // Moving by the dtype's itemsize places the next sample in the next row; the rows run tile
      // by tile.
      row += row_size;
    }
  }
  auto* data = owned->data();
  // The array is one-dimensional with a stride of row_size over the block. keep_alive makes the
  // SampleRows its base, so the block and its string references last until numpy drops the array.
  return py::array(dtype, {static_cast<py::ssize_t>(rows)}, {static_cast<py::ssize_t>(row_size)}, data,
                   keep_alive(std::move(owned)));
}

std::string report_repr(const ProfileReport& report) {
  std::size_t samples = 0;
  for (const auto& tile : report.tiles) {
    samples += tile.samples.size();
  }
  // For example, two tiles with 10 samples in all and an unknown clock give
  // ProfileReport(clock_hz=0, tiles=<2 tiles, 10 samples>).
  return "ProfileReport(clock_hz=" + std::to_string(report.clock_hz) + ", tiles=<" +
         std::to_string(report.tiles.size()) + " tiles, " + std::to_string(samples) + " samples>)";
}

}  // namespace

// The report is moved into a Python-owned ProfileReport, leaving the caller's value moved-from.
py::object wrap_report(ProfileReport&& report) { return py::cast(std::move(report)); }

// The text of `zorpkg profile-diff --json` for two reports, all rows.
std::string comparison_json(const ProfileReport& base, const ProfileReport& next, bool include_suspect,
                            std::uint64_t min_cycles) {
  // The comparison and its JSON are computed without the GIL; min_cycles goes to compare_profiles
  // as given.
  return unwrap(without_gil([&]() -> zor::Result<std::string> {
    const auto comparison = zor::compare_profiles(
        base, next, include_suspect ? zor::SuspectSteps::Include : zor::SuspectSteps::LeaveOut, min_cycles);
    zor::StringSink sink;
    if (auto written = zor::write_comparison_json(comparison, zor::CompareJsonOptions{}, sink); !written) {
      return zor::forward_error(std::move(written));
    }
    return sink.take_text();
  }));
}

void bind_profile(py::module_& module) {
  // Each docstring opens with the text signature ("name(arguments)\n--\n\n")
  // that help() and inspect.signature read, in place of pybind11's, which
  // they cannot.
  py::options docstrings;
  docstrings.disable_function_signatures();
  // The second report is named new on the Python side. Its ProfileReport arguments are converted
  // at call time, so registering it before the class is fine.
  module.def("_comparison_json", &comparison_json, py::arg("base"), py::arg("new"), py::kw_only(),
             py::arg("include_suspect") = false, py::arg("min_cycles") = zor::DEFAULT_MIN_CYCLES);
  py::class_<ProfileReport>(module, "ProfileReport", R"(The cycle profile of one run: for each profiled tile its
steps with the cycle counters that bound them, and the clock rate.

Made by Application.profile_report or ProfileReport.read, or from keywords
(clock_hz, tiles: a list of TileProfile). A report is a value that does not
change, so that its long operations can run while other threads run Python.
The samples stay in the library until asked for: `tiles` returns new
TileProfile records on every access, to_numpy() a table of all samples.)")
      .def(py::init([](py::handle clock_hz, py::handle tiles) {
             // clock_hz goes through frequency_argument, so it accepts the same forms as
             // profile_report. The tiles are converted one by one, and errors are named under
             // ProfileReport.tiles.
             ProfileReport report{.clock_hz = frequency_argument(clock_hz, "clock_hz"), .tiles = {}};
             from_python(tiles, report.tiles, FieldPath("ProfileReport.tiles"));
             return report;
           }),
           py::kw_only(), py::arg("clock_hz") = 0, py::arg("tiles") = py::list(),
           "__init__(self, *, clock_hz=0, tiles=[])\n--\n\n")
      .def_readonly("clock_hz", &ProfileReport::clock_hz, "Cycles per second; 0 when unknown.")
      .def_property_readonly(
          "tiles", [](const ProfileReport& report) { return to_python(report.tiles, {}); },
          "The profiled tiles in report order, as new TileProfile records.")
      .def("__eq__", [](const ProfileReport& report, py::handle other) -> py::object {
        // Returning NotImplemented for any other type lets Python try the other operand's __eq__
        // and then fall back to identity.
        if (!py::isinstance<ProfileReport>(other)) {
          return py::reinterpret_borrow<py::object>(Py_NotImplemented);
        }
        // Equality is the C++ report's operator== over the whole value.
        return py::bool_(report == other.cast<const ProfileReport&>());
      })
      .def("__repr__", &report_repr)
      .def(
          "write",
          [](const ProfileReport& report, py::handle path) {
            const auto target = to_path(path);
            // The path is converted before the GIL is released, and in_file receives it together
            // with the write's result.
            unwrap(in_file(without_gil([&] { return report.write_file(target); }), target));
          },
          py::arg("path"),
          "write(self, path)\n--\n\n"
          "Writes the report file to `path`, replacing a regular file atomically.")
      .def("to_bytes", &report_bytes, "to_bytes(self)\n--\n\nThe report file's bytes.")
      .def(
          "summary",
          [](const ProfileReport& report, py::handle time_origin, py::handle top, py::handle order, bool tiles) {
            // summary() parses the very text summary_json() returns, so the two cannot disagree.
            return py::module_::import("json").attr("loads")(
                summary_json(report, time_origin, unsigned_argument<std::size_t>(top, "top"), order, tiles));
          },
          py::kw_only(), py::arg("time_origin") = "shared", py::arg("top") = 0, py::arg("order") = "cycles",
          py::arg("tiles") = false,
          R"(summary(self, *, time_origin='shared', top=0, order='cycles', tiles=False)
--

The figures of `zorpkg profile-show --json` as a dict: elapsed, total and busy cycles and
times, cycles by kind, operation and kernel, the tile load balance and the warnings.
`time_origin` is "shared" or "per-tile"; `top` limits each list (0: all); `order` ranks
them ("cycles", "steps", "mean", "max", "name"); `tiles` adds every tile's load and samples.)")
      .def(
          "summary_json",
          [](const ProfileReport& report, py::handle time_origin, py::handle top, py::handle order, bool tiles) {
            return summary_json(report, time_origin, unsigned_argument<std::size_t>(top, "top"), order, tiles);
          },
          py::kw_only(), py::arg("time_origin") = "shared", py::arg("top") = 0, py::arg("order") = "cycles",
          py::arg("tiles") = false,
          "summary_json(self, *, time_origin='shared', top=0, order='cycles', tiles=False)\n--\n\n"
          "The text of `zorpkg profile-show --json` with the same options as summary().")
      .def(
          "to_chrome_trace",
          [](const ProfileReport& report, py::handle path, py::handle time_origin) {
            const auto origin = origin_from(time_origin);
            export_to(to_path(path), [&](zor::ByteSink& sink) {
              // The origin is parsed before export_to releases the GIL; the timeline is built
              // inside the writer, off the GIL.
              return zor::write_chrome_trace(report, zor::profile_timeline(report, origin), sink);
            });
          },
          py::arg("path"), py::kw_only(), py::arg("time_origin") = "shared",
          "to_chrome_trace(self, path, *, time_origin='shared')\n--\n\n"
          "Writes the report as a trace for trace viewers (Trace Event Format), as zorpkg does.")
      .def(
          "to_html",
          [](const ProfileReport& report, py::handle path, py::handle time_origin, py::handle top_number) {
            const auto top = unsigned_argument<std::size_t>(top_number, "top");
            const auto origin = origin_from(time_origin);
            export_to(to_path(path), [&](zor::ByteSink& sink) {
              const auto timeline = zor::profile_timeline(report, origin);
              const auto summary = zor::summarize_profile(report, timeline);
              // highlighted follows top, except that top 0 (all rows) still highlights 10; for
              // example, top=3 highlights 3.
              const zor::ProfileHtmlOptions options{.top = top, .highlighted = top == 0 ? 10 : top};
              return zor::write_profile_html(report, timeline, summary, options, sink);
            });
          },
          py::arg("path"), py::kw_only(), py::arg("time_origin") = "shared", py::arg("top") = 10,
          "to_html(self, path, *, time_origin='shared', top=10)\n--\n\n"
          "Writes the report as one self-contained HTML page, as zorpkg does.")
      .def("to_numpy", &samples_array, py::kw_only(), py::arg("time_origin") = "shared",
           py::arg("include_suspect") = false,
           R"(to_numpy(self, *, time_origin='shared', include_suspect=False)
--

Every sample as one row of a structured array: tile, local_index, kind (a
ProfileStepKind value), operation, kernel, start_cycle, end_cycle and cycles (the
wrapping difference of the counters), phase, epoch, and its place on the timeline:
timeline_start and timeline_end (cycles after the origin), start_ns and end_ns, and
suspect (its counter went backward; it lasts no time unless include_suspect), tile by
tile in report order.)")
      .def(
          "to_pandas",
          [](const ProfileReport& report, py::handle time_origin, bool include_suspect) {
            // The DataFrame is made in Python from the same structured array that to_numpy
            // returns.
            return py::module_::import("zor_package._frames")
                .attr("to_pandas")(samples_array(report, time_origin, include_suspect));
          },
          py::kw_only(), py::arg("time_origin") = "shared", py::arg("include_suspect") = false,
          "to_pandas(self, *, time_origin='shared', include_suspect=False)\n--\n\n"
          "The rows of to_numpy() as a pandas DataFrame (needs pandas), the kind by name.")
      .def(py::pickle([](const ProfileReport& report) { return report_bytes(report); },
                      [](const py::bytes& bytes) {
                        // Unpickling reads bytes produced by to_bytes; the view points into the
                        // bytes object, which stays alive for the read, and a malformed payload
                        // raises through unwrap.
                        const std::string_view data = bytes;
                        return unwrap(ProfileReport::read(
                            {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
                      }));
  // ProfileReport.read is a Python function over this one (see
  // zor_package._reading): pybind11's static methods show in help() as
  // methods of an internal object.
  module.def("read_report", &read_report, py::arg("source"));
  // read is set only after both the class and read_report exist. staticmethod keeps it from
  // receiving the class or an instance as its first argument.
  module.attr("ProfileReport").attr("read") =
      py::staticmethod(py::module_::import("zor_package._reading").attr("read_report"));
}

}  // namespace zor_python

#include "package.hpp"

#include "application.hpp"
#include "arrays.hpp"
#include "errors.hpp"
#include "inputs.hpp"
#include "memory_map.hpp"
#include "records.hpp"

#include <zor/package/fields.hpp>
#include <zor/package/mapped_file.hpp>
#include <zor/package/package_view.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace zor_python {
namespace {

// A package file as zorpkg reads it (a regular file mapped, guarded against
// truncation; anything else read as a stream) and the view of the package
// in it. Shared by the Package while it is open and by every array over its
// bytes, so that the mapping lasts as long as the last of them.
class OpenedPackage {
 public:
  explicit OpenedPackage(zor::PackageFile file) : file_(std::move(file)) {}

  [[nodiscard]] const zor::ApplicationView& view() const noexcept { return file_.application(); }

  // Raises PackageError when the file was cut or modified since it was opened.
  void check_unchanged() const { unwrap(file_.check_unchanged()); }

 private:
  zor::PackageFile file_;
};

class Package {
 public:
  Package(std::filesystem::path path, std::shared_ptr<const OpenedPackage> opened)
      : path_(std::move(path)), opened_(std::move(opened)) {}

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  [[nodiscard]] bool closed() const noexcept { return opened_ == nullptr; }

  // Ends the Package's own use of the mapping; arrays over it keep theirs.
  void close() noexcept { opened_.reset(); }

  // The mapping, or ValueError once the Package is closed.
  [[nodiscard]] std::shared_ptr<const OpenedPackage> opened() const {
    if (opened_ == nullptr) {
      throw py::value_error("operation on a closed Package");
    }
    return opened_;
  }

  // What `operation` makes of the view and of the owner that arrays over
  // it keep, unless the file changed meanwhile: its lost pages then read as
  // zeros and its rewritten bytes as whatever they hold now, so that what
  // the operation returned or raised would mean nothing, and PackageError
  // says that the file changed instead. The operation holds its own
  // reference, so that a close() from another thread while it runs
  // without the GIL leaves the mapping in place.
  template <class Operation>
  [[nodiscard]] auto on_mapping(Operation&& operation) const {
    const auto opened = this->opened();
    auto result = [&] {
      try {
        return std::forward<Operation>(operation)(opened->view(), keep_alive(opened));
      } catch (...) {
        opened->check_unchanged();
        throw;
      }
    }();
    opened->check_unchanged();
    return result;
  }

 private:
  std::filesystem::path path_;
  std::shared_ptr<const OpenedPackage> opened_;  // none once closed
};

Package open_package(py::handle path) {
  auto name = to_path(path);
  auto opened = without_gil([&]() -> zor::Result<std::shared_ptr<const OpenedPackage>> {
    auto file = zor::PackageFile::open(name);
    if (!file) {
      return zor::forward_error(std::move(file));
    }
    return std::make_shared<const OpenedPackage>(std::move(*file));
  });
  return {std::move(name), unwrap(std::move(opened))};
}

}  // namespace

void bind_package(py::module_& module) {
  // Each docstring opens with the text signature ("name(arguments)\n--\n\n")
  // that help() and inspect.signature read, in place of pybind11's, which
  // they cannot.
  py::options docstrings;
  docstrings.disable_function_signatures();
  py::class_<Package> package(module, "Package", R"(A package file opened with open(): mapped and looked at where it lies,
nothing copied until asked for.

Its fields are those of Application, read-only, as new records on every access;
their byte fields are read-only arrays over the mapped file, as numpy.memmap's
are. Its methods work on the mapping: none copies the package first.

The arrays are views of the file, so they are valid while the file stays as it
was: should another process cut or rewrite it, they read zeros or the new bytes.
The Package's own calls then raise PackageError ("changed while it was read"),
and check_unchanged() says the same after the arrays were used. For a file that
may change, read() copies the package into memory instead.

close(), or the end of a `with` block, ends the Package's use of the file;
arrays and records already taken keep the file mapped until they are gone, as
memmap's arrays do, and every later call on the Package raises ValueError.)");

  // The Application fields, each a property converting that field alone.
  std::apply(
      [&](const auto&... field) {
        (package.def_property_readonly(std::string(field.name).c_str(),
                                       [member = field.member](const Package& self) {
                                         return self.on_mapping([&](const zor::ApplicationView& view,
                                                                    py::handle owner) {
                                           return to_python(view.*member, owner);
                                         });
                                       }),
         ...);
      },
      zor::fields::RecordFields<zor::ApplicationView>::fields);

  package.def_property_readonly(
             "path", [](const Package& self) { return path_text(self.path()); },
             "The path the package was opened from.")
      .def_property_readonly("closed", &Package::closed, "Whether close() was called.")
      .def("close", &Package::close,
           R"(close(self)
--

Ends this Package's use of the file (again: nothing). Arrays and records taken from it keep the
file mapped until they are gone; later calls on the Package raise ValueError.)")
      .def("__enter__", [](py::object self) {
        static_cast<void>(self.cast<const Package&>().opened());
        return self;
      })
      .def("__exit__", [](Package& self, const py::args& /*exception*/) { self.close(); })
      .def(
          "check_unchanged", [](const Package& self) { self.opened()->check_unchanged(); },
          R"(check_unchanged(self)
--

Raises PackageError (kind "Io": "changed while it was read") when the file was cut or rewritten
since it was opened (as its size and modification time tell), which is when arrays taken
from it read zeros or other bytes than those of the package. Call it after using them if
another process may change the file.)")
      .def(
          "to_application",
          [](const Package& self) {
            return self.on_mapping(
                [](const zor::ApplicationView& view, py::handle owner) { return to_python(view, owner); });
          },
          "to_application(self)\n--\n\n"
          "The whole package as an Application record; byte fields share the mapped file.")
      .def(
          "validate",
          [](const Package& self) {
            static_cast<void>(self.on_mapping([](const zor::ApplicationView& view, py::handle /*owner*/) {
              validate(view);
              return py::none();
            }));
          },
          "validate(self)\n--\n\n"
          "Applies every package rule in order; raises PackageError for the first one broken.")
      .def(
          "tile_image",
          [](const Package& self, py::handle physical_tile) {
            const auto tile = unsigned_argument<std::uint32_t>(physical_tile, "physical_tile");
            return self.on_mapping(
                [&](const zor::ApplicationView& view, py::handle /*owner*/) { return tile_image(view, tile); });
          },
          py::arg("physical_tile"),
          "tile_image(self, physical_tile)\n--\n\n"
          "The initial memory image of one tile as a new uint8 array.")
      .def(
          "warnings",
          [](const Package& self) {
            return self.on_mapping(
                [](const zor::ApplicationView& view, py::handle /*owner*/) { return warnings(view); });
          },
          "warnings(self)\n--\n\n"
          "What looks wrong without breaking a rule, as PackageWarning objects.")
      .def(
          "rule_failures",
          [](const Package& self, py::handle max_count) {
            return self.on_mapping([&](const zor::ApplicationView& view, py::handle /*owner*/) {
              return rule_failures(view, max_count);
            });
          },
          py::arg("max_count") = py::none(),
          R"(rule_failures(self, max_count=None)
--

Every package rule the package breaks, as PackageError objects (kind "Invalid", with location
and detail) in the order validate() checks, so that the first is the one validate() raises:
at most `max_count` of them (None: all), in a RuleFailures list whose `total` counts every
one. Empty for a package that breaks none.)")
      .def(
          "extract",
          [](const Package& self, py::handle binding, py::handle run_output) {
            const auto name = text_bytes(binding, "binding");
            return self.on_mapping([&](const zor::ApplicationView& view, py::handle /*owner*/) {
              return extract(view, name, run_output);
            });
          },
          py::arg("binding"), py::arg("runtime_output") = py::none(),
          "extract(self, binding, runtime_output=None)\n--\n\n"
          "The bytes of a binding as a new array of its dtype and shape (an output's from `runtime_output`).")
      .def(
          "profile_report",
          [](const Package& self, py::handle run_output, py::handle clock_hz) {
            const auto hertz = frequency_argument(clock_hz, "clock_hz");
            return self.on_mapping([&](const zor::ApplicationView& view, py::handle /*owner*/) {
              return profile_report(view, run_output, hertz);
            });
          },
          py::arg("run_output"), py::arg("clock_hz"),
          R"(profile_report(self, run_output, clock_hz)
--

The cycle profile of a run from its output buffer, at `clock_hz`: hertz as an int, a whole float
(1.33e9) or text with a unit as zorpkg takes it ("1330MHz", "1.33GHz").)")
      .def(
          "memory_map",
          [](const Package& self) {
            return self.on_mapping(
                [](const zor::ApplicationView& view, py::handle /*owner*/) { return memory_map_frame(view); });
          },
          "memory_map(self)\n--\n\n"
          "Every tile's ranges as a pandas DataFrame (needs pandas): tile, start, end, kind, name, record, slice.")
      .def(
          "memory_use",
          [](const Package& self) {
            return self.on_mapping(
                [](const zor::ApplicationView& view, py::handle /*owner*/) { return memory_use_frame(view); });
          },
          "memory_use(self)\n--\n\n"
          "One row per tile as a pandas DataFrame (needs pandas): bytes used and free, the largest free block, "
          "the bytes of each kind.")
      .def(
          "to_json",
          [](const Package& self) {
            return self.on_mapping(
                [](const zor::ApplicationView& view, py::handle /*owner*/) { return to_json(view); });
          },
          "to_json(self)\n--\n\n"
          "The JSON form of `zorpkg dump`, byte for byte.")
      .def("__repr__", [](const Package& self) {
        const auto state = self.closed() ? std::string("closed")
                                         : std::to_string(self.opened()->view().tiles.size()) + " tiles";
        return "<zor_package.Package " + std::string(py::repr(path_text(self.path()))) + ", " + state + ">";
      });

  module.def("open", &open_package, py::arg("path"));  // documented by zor_package._reading
}

}  // namespace zor_python

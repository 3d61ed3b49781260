#include "package.hpp"

#include "application.hpp"
#include "arrays.hpp"
#include "errors.hpp"
#include "inputs.hpp"
#include "records.hpp"

#include <files.hpp>

#include <zor/package/fields.hpp>

#include <pybind11/stl/filesystem.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace zor_python {
namespace {

// A package file as zorpkg reads it (a regular file mapped, guarded against
// truncation; anything else read as a stream) and the package decoded from
// it.
struct OpenedPackage {
  std::string path;
  zorpkg::InputBytes input;
  zor::Application application;
};

class Package {
 public:
  explicit Package(std::shared_ptr<const OpenedPackage> opened) : opened_(std::move(opened)) {}

  [[nodiscard]] const zor::Application& application() const noexcept { return opened_->application; }
  [[nodiscard]] const std::string& path() const noexcept { return opened_->path; }

  // The owner that byte fields of converted records keep alive.
  [[nodiscard]] py::capsule owner() const { return keep_alive(opened_); }

  [[nodiscard]] py::object to_application() const {
    return application_to_python(std::shared_ptr<const zor::Application>(opened_, &opened_->application));
  }

 private:
  std::shared_ptr<const OpenedPackage> opened_;
};

Package open_package(const std::filesystem::path& path) {
  auto name = path.string();
  // zorpkg's reader takes "-" for standard input; here it is a file name.
  const auto file = name == "-" ? "./" + name : name;
  auto opened = without_gil([&]() -> zor::Result<std::shared_ptr<const OpenedPackage>> {
    auto input = zorpkg::read_input(file, zor::InputExtent::Message, zor::DEFAULT_MAX_INPUT_BYTES);
    if (!input) {
      return std::unexpected(std::move(input.error()));
    }
    auto application = zor::Application::decode(input->bytes());
    if (!application) {
      return std::unexpected(std::move(application.error()));
    }
    if (auto unchanged = input->check_unchanged(); !unchanged) {
      return std::unexpected(std::move(unchanged.error()));
    }
    return std::make_shared<const OpenedPackage>(
        OpenedPackage{std::move(name), std::move(*input), std::move(*application)});
  });
  return Package(unwrap(std::move(opened)));
}

}  // namespace

void bind_package(py::module_& module) {
  py::class_<Package> package(module, "Package", R"(A package file opened with open(): decoded where it lies, nothing
copied until asked for.

Its fields are those of Application, read-only, as new records on every access;
their byte fields are read-only arrays sharing the package's memory, which they
keep alive. The operations are those of Application without converting the model.)");

  // The Application fields, each a property converting that field alone.
  std::apply(
      [&](const auto&... field) {
        (package.def_property_readonly(std::string(field.name).c_str(),
                                       [member = field.member](const Package& self) {
                                         return to_python(self.application().*member, self.owner());
                                       }),
         ...);
      },
      zor::fields::RecordFields<zor::Application>::fields);

  package.def_property_readonly("path", &Package::path, "The path the package was opened from.")
      .def("to_application", &Package::to_application,
           "The whole package as an Application record; byte fields share the package's memory.")
      .def(
          "validate", [](const Package& self) { validate(self.application()); },
          "Applies every package rule in order; raises PackageError for the first one broken.")
      .def(
          "tile_image", [](const Package& self, std::uint32_t tile) { return tile_image(self.application(), tile); },
          py::arg("physical_tile"), "The initial memory image of one tile as a new uint8 array.")
      .def(
          "profile_report",
          [](const Package& self, py::handle run_output, std::uint64_t clock_hz) {
            return profile_report(self.application(), run_output, clock_hz);
          },
          py::arg("run_output"), py::arg("clock_hz"), "The cycle profile of a run from its output buffer.")
      .def(
          "warnings", [](const Package& self) { return warnings(self.application()); },
          "What looks wrong without breaking a rule, as PackageWarning objects.")
      .def(
          "extract",
          [](const Package& self, std::string_view binding, py::handle run_output) {
            return extract(self.application(), binding, run_output);
          },
          py::arg("binding"), py::arg("runtime_output") = py::none(),
          "The bytes of a binding as a new array of its dtype and shape (an output's from `runtime_output`).")
      .def(
          "to_json", [](const Package& self) { return to_json(self.application()); },
          "The JSON form of `zorpkg dump`, byte for byte.")
      .def("__repr__", [](const Package& self) {
        return "<zor_package.Package " + std::string(py::repr(py::str(self.path()))) + ", " +
               std::to_string(self.application().tiles.size()) + " tiles>";
      });

  module.def("open", &open_package, py::arg("path"),
             R"(Opens the package file at `path` (str or os.PathLike) without copying its data and checks its
framing, header, texts and enumerators (not the package rules: see validate()). Raises
PackageError when it cannot.)");
}

}  // namespace zor_python

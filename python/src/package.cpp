#include "package.hpp"

#include "application.hpp"
#include "arrays.hpp"
#include "errors.hpp"
#include "inputs.hpp"
#include "records.hpp"

#include <files.hpp>

#include <zor/package/fields.hpp>
#include <zor/package/package_view.hpp>

#include <pybind11/stl/filesystem.h>

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace zor_python {
namespace {

// A package file as zorpkg reads it (a regular file mapped, guarded against
// truncation; anything else read as a stream) and the view of the package
// in it.
class OpenedPackage {
 public:
  OpenedPackage(std::string path, zorpkg::InputBytes input, zor::PackageView view)
      : path_(std::move(path)), input_(std::move(input)), view_(std::move(view)) {}

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] const zor::PackageView& view() const noexcept { return view_; }

  // Raises PackageError when the file was cut since it was opened.
  void check_unchanged() const { unwrap(input_.check_unchanged()); }

 private:
  std::string path_;
  zorpkg::InputBytes input_;
  zor::PackageView view_;
};

class Package {
 public:
  explicit Package(std::shared_ptr<const OpenedPackage> opened) : opened_(std::move(opened)) {}

  [[nodiscard]] const zor::ApplicationView& view() const noexcept { return opened_->view().application(); }
  [[nodiscard]] const std::string& path() const noexcept { return opened_->path(); }

  // The owner that the byte fields of converted records keep alive: the
  // mapping they point into.
  [[nodiscard]] py::capsule owner() const { return keep_alive(opened_); }

  // What `operation` makes of the mapping, unless the file was cut
  // meanwhile: its lost pages then read as zeros, so the result would mean
  // nothing, and PackageError is raised instead.
  template <class Operation>
  [[nodiscard]] auto on_mapping(Operation&& operation) const {
    auto result = std::forward<Operation>(operation)();
    opened_->check_unchanged();
    return result;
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
    auto view = zor::PackageView::open(input->bytes());
    if (!view) {
      return std::unexpected(std::move(view.error()));
    }
    if (auto unchanged = input->check_unchanged(); !unchanged) {
      return std::unexpected(std::move(unchanged.error()));
    }
    return std::make_shared<const OpenedPackage>(std::move(name), std::move(*input), std::move(*view));
  });
  return Package(unwrap(std::move(opened)));
}

}  // namespace

void bind_package(py::module_& module) {
  py::class_<Package> package(module, "Package", R"(A package file opened with open(): mapped and looked at where it lies,
nothing copied until asked for.

Its fields are those of Application, read-only, as new records on every access;
their byte fields are read-only arrays sharing the mapped file, which they keep
alive. Its methods work on the mapping: none copies the package first. Should the
file be cut while it is open, they raise PackageError (the file changed while it
was read), and arrays taken from it before read zeros where it was cut.)");

  // The Application fields, each a property converting that field alone.
  std::apply(
      [&](const auto&... field) {
        (package.def_property_readonly(std::string(field.name).c_str(),
                                       [member = field.member](const Package& self) {
                                         return self.on_mapping(
                                             [&] { return to_python(self.view().*member, self.owner()); });
                                       }),
         ...);
      },
      zor::fields::RecordFields<zor::ApplicationView>::fields);

  package.def_property_readonly("path", &Package::path, "The path the package was opened from.")
      .def(
          "to_application",
          [](const Package& self) { return self.on_mapping([&] { return to_python(self.view(), self.owner()); }); },
          "The whole package as an Application record; byte fields share the mapped file.")
      .def(
          "validate",
          [](const Package& self) {
            static_cast<void>(self.on_mapping([&] {
              validate(self.view());
              return py::none();
            }));
          },
          "Applies every package rule in order; raises PackageError for the first one broken.")
      .def(
          "tile_image",
          [](const Package& self, std::uint32_t tile) {
            return self.on_mapping([&] { return tile_image(self.view(), tile); });
          },
          py::arg("physical_tile"), "The initial memory image of one tile as a new uint8 array.")
      .def(
          "warnings", [](const Package& self) { return self.on_mapping([&] { return warnings(self.view()); }); },
          "What looks wrong without breaking a rule, as PackageWarning objects.")
      .def(
          "extract",
          [](const Package& self, std::string_view binding, py::handle run_output) {
            return self.on_mapping([&] { return extract(self.view(), binding, run_output); });
          },
          py::arg("binding"), py::arg("runtime_output") = py::none(),
          "The bytes of a binding as a new array of its dtype and shape (an output's from `runtime_output`).")
      .def(
          "profile_report",
          [](const Package& self, py::handle run_output, std::uint64_t clock_hz) {
            return self.on_mapping([&] { return profile_report(self.view(), run_output, clock_hz); });
          },
          py::arg("run_output"), py::arg("clock_hz"), "The cycle profile of a run from its output buffer.")
      .def(
          "to_json", [](const Package& self) { return self.on_mapping([&] { return to_json(self.view()); }); },
          "The JSON form of `zorpkg dump`, byte for byte.")
      .def("__repr__", [](const Package& self) {
        return "<zor_package.Package " + std::string(py::repr(py::str(self.path()))) + ", " +
               std::to_string(self.view().tiles.size()) + " tiles>";
      });

  module.def("open", &open_package, py::arg("path"),
             R"(Opens the package file at `path` (str or os.PathLike) without copying its data and checks its
framing, header, texts and enumerators (not the package rules: see validate()). Raises
PackageError when it cannot.)");
}

}  // namespace zor_python

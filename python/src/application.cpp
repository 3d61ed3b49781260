/*
 * Exposes the library's package Application to Python as module functions. Functions that take
 * `self` convert the Python record into a fresh library copy with application_from_python on every
 * call, run the library operation inside without_gil, and either turn the result into a Python
 * object or array, or raise PackageError through unwrap. read, decode and from_json build a new
 * Application owned by a shared_ptr, and application_to_python hands that pointer to the record it
 * returns so the record's byte fields share the memory. The operation templates are defined here
 * and explicitly instantiated for both Application and ApplicationView, so opened package views
 * run the same code.
 */
#include "application.hpp"

#include "arrays.hpp"
#include "errors.hpp"
#include "inputs.hpp"
#include "memory_map.hpp"
#include "profile.hpp"
#include "records.hpp"

#include <zor/package/extract.hpp>
#include <zor/package/json.hpp>
#include <zor/package/npy.hpp>
#include <zor/package/opened_files.hpp>
#include <zor/package/validate.hpp>
#include <zor/package/warnings.hpp>

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zor_python {

zor::Application application_from_python(py::handle application) {
  return record_from_python<zor::Application>(application);
}

py::object application_to_python(std::shared_ptr<const zor::Application> application) {
  // The reference is bound before `application` is moved into the capsule; dereferencing it after
  // the move would read a null pointer.
  const auto& model = *application;
  return to_python(model, keep_alive(std::move(application)));
}

template <zor::Storage S>
py::object profile_report(const zor::BasicApplication<S>& application, py::handle run_output, std::uint64_t clock_hz) {
  // The buffer stays borrowed until the report is built; `use` drops the GIL only when run_output
  // is an immutable bytes object. Anything that is not bytes-like raises TypeError naming
  // "run_output".
  const InputBytes output(run_output, "run_output");
  return wrap_report(unwrap(output.use(
      [&](std::span<const std::uint8_t> bytes) { return application.profile_report(bytes, clock_hz); })));
}

template <zor::Storage S>
std::string to_json(const zor::BasicApplication<S>& application) {
  return without_gil([&] { return zor::application_to_json(application); });
}

template <zor::Storage S>
py::list warnings(const zor::BasicApplication<S>& application) {
  // Warnings come back as values: each one becomes a PackageWarning(kind name, location, message)
  // in the list, and none is raised.
  const auto found = unwrap(without_gil([&] { return zor::package_warnings(application); }));
  const auto warning_class = py::module_::import("zor_package._errors").attr("PackageWarning");
  py::list list;
  for (const auto& warning : found) {
    list.append(warning_class(std::string(zor::warning_name(warning.kind)), message_text(warning.location),
                              message_text(warning.message)));
  }
  return list;
}

template <zor::Storage S>
py::object rule_failures(const zor::BasicApplication<S>& application, py::handle max_count) {
  // None maps to SIZE_MAX, which places no bound on the count. For example, max_count=3 lists at
  // most three failures, while found.total still counts every failure.
  const auto most = max_count.is_none() ? std::numeric_limits<std::size_t>::max()
                                        : unsigned_argument<std::size_t>(max_count, "max_count");
  const auto found = unwrap(without_gil([&] { return zor::rule_failures(application, most); }));
  py::list listed;
  for (const auto& error : found.listed) {
    listed.append(error_object(error));
  }
  // The listed errors are exception objects built by error_object but never raised; RuleFailures
  // receives them together with the total.
  return py::module_::import("zor_package._errors").attr("RuleFailures")(listed, found.total);
}

template <zor::Storage S>
py::array extract(const zor::BasicApplication<S>& application, std::string_view name, py::handle run_output) {
  // The lookup result decides which branch below runs. An output binding reads from the run's
  // bytes only when the caller supplied them.
  const auto located = zor::find_binding(application, name);
  auto bytes = [&] {
    // An output's bytes come from the run; without one the library says so.
    if (located && located->list == "outputs" && !run_output.is_none()) {
      const InputBytes output(run_output, "run_output");
      return output.use(
          [&](std::span<const std::uint8_t> buffer) { return zor::extract_output(application, name, buffer); });
    }
    return without_gil([&] { return zor::extract_binding(application, name); });
  }();
  // The size is read before `bytes` is moved into unwrap. If the result holds an error, unwrap
  // raises on the next line, so that size is never used.
  const auto size = bytes ? bytes->size() : 0;
  auto array = owning_array(unwrap(std::move(bytes)));
  const auto& binding = *located->binding;
  // npy_layout derives the numpy descriptor and shape from the binding's dtype and shape and the
  // actual byte count. A non-empty note becomes a UserWarning prefixed with the binding name.
  const auto layout = zor::npy_layout(binding.dtype, binding.shape, size);
  if (!layout.note.empty() &&
      PyErr_WarnEx(PyExc_UserWarning, (std::string(name) + ": " + layout.note).c_str(), 1) < 0) {
    throw py::error_already_set();  // warnings turned into errors
  }
  // The uint8 array is reinterpreted in place, not copied. For example, a layout of '<f4' with
  // shape (2, 3) over 24 bytes gives a 2-by-3 float32 array on the same memory.
  return array.attr("view")(layout.descr).attr("reshape")(py::tuple(py::cast(layout.shape)));
}

// The header only declares these templates, so each storage type is instantiated here for callers
// in other files to link against.
template py::object profile_report(const zor::Application&, py::handle, std::uint64_t);
template py::object profile_report(const zor::ApplicationView&, py::handle, std::uint64_t);
template std::string to_json(const zor::Application&);
template std::string to_json(const zor::ApplicationView&);
template py::list warnings(const zor::Application&);
template py::list warnings(const zor::ApplicationView&);
template py::object rule_failures(const zor::Application&, py::handle);
template py::object rule_failures(const zor::ApplicationView&, py::handle);
template py::array extract(const zor::Application&, std::string_view, py::handle);
template py::array extract(const zor::ApplicationView&, std::string_view, py::handle);

namespace {

using Reader = zor::Result<zor::Application> (*)(std::span<const std::uint8_t>);

// Reads a package from a file (through the library's opener, which says
// what zorpkg says of a file it cannot read), with the package rules when
// `rules` says so, or from bytes with `reader`.
py::object read_with(py::handle source, zor::PackageRules rules, Reader reader) {
  // The lambda runs immediately so that both branches produce the same Result type before a single
  // unwrap.
  auto application = [&] {
    if (is_path(source)) {
      const auto path = to_path(source);
      // A path always goes through read_application with `rules`, and `reader` is not used on this
      // branch. Whether rules apply for a file therefore depends only on `rules`.
      return without_gil([&] { return zor::read_application(zor::MappedFile::open(path), rules); });
    }
    const InputBytes input(source, "a package");
    // Bytes-like data goes to `reader`; anything that is neither a path nor bytes-like raises
    // TypeError from InputBytes.
    return input.use(reader);
  }();
  // The shared_ptr made here is the memory that the returned record's byte fields keep alive.
  return application_to_python(std::make_shared<const zor::Application>(unwrap(std::move(application))));
}

}  // namespace

void bind_application(py::module_& module) {
  // zor_package._reading documents these three and the others are the
  // operations of zor_package._application.
  module.def(
      "read",
      [](py::handle source) { return read_with(source, zor::PackageRules::Applied, &zor::Application::read); },
      py::arg("source"));
  module.def(
      "decode",
      [](py::handle source) { return read_with(source, zor::PackageRules::NotApplied, &zor::Application::decode); },
      py::arg("source"));
  module.def(
      "from_json",
      [](py::handle text) {
        // Text that is not UTF-8 is the decoder's to refuse, with zorpkg's words.
        const auto json = text_bytes(text, "JSON text");
        auto application = without_gil([&] { return zor::application_from_json(json); });
        return application_to_python(std::make_shared<const zor::Application>(unwrap(std::move(application))));
      },
      py::arg("text"));

  // Each call converts `self` again, so edits made to the Python record are seen by the next
  // operation.
  module.def("validate", [](py::handle self) { validate(application_from_python(self)); }, py::arg("self"));
  module.def(
      "to_bytes",
      [](py::handle self) {
        const auto application = application_from_python(self);
        std::vector<std::uint8_t> bytes;
        // The library writes into a vector, which is then copied once into a new Python bytes
        // object.
        unwrap(without_gil([&] { return application.write(bytes); }));
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), static_cast<py::ssize_t>(bytes.size()));
      },
      py::arg("self"));
  module.def(
      "write",
      [](py::handle self, py::handle path) {
        const auto application = application_from_python(self);
        const auto target = to_path(path);
        // in_file attaches `target` to any error, so the raised PackageError names the file that
        // was being written.
        unwrap(in_file(without_gil([&] { return application.write_file(target); }), target));
      },
      py::arg("self"), py::arg("path"));
  module.def("to_json", [](py::handle self) { return to_json(application_from_python(self)); }, py::arg("self"));
  module.def(
      "tile_image",
      [](py::handle self, py::handle physical_tile) {
        // physical_tile must fit in 32 bits; a larger value raises ValueError naming the argument.
        return tile_image(application_from_python(self),
                          unsigned_argument<std::uint32_t>(physical_tile, "physical_tile"));
      },
      py::arg("self"), py::arg("physical_tile"));
  module.def("warnings", [](py::handle self) { return warnings(application_from_python(self)); }, py::arg("self"));
  module.def(
      "memory_map", [](py::handle self) { return memory_map_frame(application_from_python(self)); }, py::arg("self"));
  module.def(
      "memory_use", [](py::handle self) { return memory_use_frame(application_from_python(self)); }, py::arg("self"));
  module.def(
      "rule_failures",
      [](py::handle self, py::handle max_count) { return rule_failures(application_from_python(self), max_count); },
      py::arg("self"), py::arg("max_count"));
  module.def(
      "extract",
      [](py::handle self, py::handle binding, py::handle run_output) {
        // The binding name may be a str or bytes-like. In Python the third argument is called
        // runtime_output.
        return extract(application_from_python(self), text_bytes(binding, "binding"), run_output);
      },
      py::arg("self"), py::arg("binding"), py::arg("runtime_output"));
  module.def(
      "profile_report",
      [](py::handle self, py::handle run_output, py::handle clock_hz) {
        // clock_hz accepts an int, a whole-valued float, or text such as "1.33GHz", all converted
        // to whole hertz.
        return profile_report(application_from_python(self), run_output, frequency_argument(clock_hz, "clock_hz"));
      },
      py::arg("self"), py::arg("run_output"), py::arg("clock_hz"));
}

}  // namespace zor_python

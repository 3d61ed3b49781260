#include "color.hpp"
#include "command.hpp"
#include "error_lines.hpp"

#include <zor/package/extract.hpp>
#include <zor/package/npy.hpp>
#include <zor/package/package_view.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace zorpkg {
namespace {

struct ExtractOptions {
  std::string package;
  std::string binding;
  std::string output;
  std::string format = "raw";
  // The run's output buffer an output binding is cut from; empty for an
  // input or weight, gathered from the package.
  std::string runtime_output;
};

class ExtractCommand final : public Command {
 public:
  void define(CLI::App& command) override {
    command.description(
        "Write one binding's bytes: an input's or weight's gathered from the tiles' initial memory through its "
        "slices, or an output's from a run's output buffer");
    command.add_option("PACKAGE", options_.package, "Package file")->required();
    command.add_option("BINDING", options_.binding, "Name of the binding")->required();
    command.add_option("-o,--output", options_.output, "File to write")->required();
    command
        .add_option("--format", options_.format,
                    "raw (the bytes as they are, the default) or npy (a numpy array of the binding's dtype and "
                    "shape; flat bytes, with a warning, when they are unknown or do not fit)")
        ->check(CLI::IsMember(std::vector<std::string>{"raw", "npy"}));
    command.add_option("--runtime-output", options_.runtime_output,
                       "Take the output binding from this output buffer of a run");
  }

  void check() const override {
    check_standard_streams({options_.package, options_.runtime_output}, {options_.output});
  }

  int run() override { return report(extract()); }

 private:
  [[nodiscard]] zor::Result<std::vector<std::uint8_t>> bytes_of(const zor::ApplicationView& application) const {
    if (options_.runtime_output.empty()) {
      auto bytes = zor::extract_binding(application, options_.binding);
      if (!bytes) {
        return std::unexpected(std::move(bytes.error()).in_file(input_name(options_.package)));
      }
      return std::move(*bytes);
    }
    return with_input(options_.runtime_output, zor::InputExtent::Whole, [&](std::span<const std::uint8_t> run_output) {
      return zor::extract_output(application, options_.binding, run_output);
    });
  }

  // The binding whose bytes bytes_of gave, once it has given them: from a
  // run's output buffer, the output of that name, even where an input or
  // weight of an unvalidated package has the same name.
  [[nodiscard]] const zor::BindingView& extracted_binding(const zor::ApplicationView& application) const {
    if (options_.runtime_output.empty()) {
      return *zor::find_binding(application, options_.binding)->binding;
    }
    return *std::ranges::find(application.outputs, options_.binding, &zor::BindingView::name);
  }

  // Extracting checks every slice it reads, so a package that breaks an
  // unrelated rule still gives its tensors; they are gathered from the
  // package where it lies.
  [[nodiscard]] zor::Result<void> extract() const {
    return with_package_view(options_.package, zor::PackageRules::NotApplied,
                             [&](const zor::PackageView& view) { return extract_from(view.application()); });
  }

  // Writes the bytes and says what was written.
  [[nodiscard]] zor::Result<void> extract_from(const zor::ApplicationView& application) const {
    auto bytes = bytes_of(application);
    if (!bytes) {
      return zor::forward_error(std::move(bytes));
    }
    const zor::BindingView& binding = extracted_binding(application);
    const std::string line = fmt::format("{}: {} bytes, {} [{}]\n", quoted_printable(binding.name), bytes->size(),
                                         printable(binding.dtype), fmt::join(binding.shape, ", "));
    if (options_.format == "npy") {
      const auto layout = zor::npy_layout(binding.dtype, binding.shape, bytes->size());
      if (!layout.note.empty()) {
        const auto warning = "zorpkg: " + warning_label() + " " + text_line(layout.note);
        std::fwrite(warning.data(), 1, warning.size(), stderr);
      }
      if (auto written =
              export_to(options_.output, [&](zor::ByteSink& sink) { return zor::write_npy(sink, layout, *bytes); });
          !written) {
        return written;
      }
    } else if (auto saved = save_output(options_.output, *bytes); !saved) {
      return saved;
    }
    return print_beside(options_.output, line);
  }

  ExtractOptions options_;
};

}  // namespace

std::unique_ptr<Command> make_extract_command() { return std::make_unique<ExtractCommand>(); }

}  // namespace zorpkg

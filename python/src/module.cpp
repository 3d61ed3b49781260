// The extension module zor_package._native; zor_package re-exports it.
#include "application.hpp"
#include "errors.hpp"
#include "native.hpp"
#include "package.hpp"
#include "profile.hpp"
#include "records.hpp"

#include <zor/package/model.hpp>
#include <zor/package/version.hpp>

#include <string>

PYBIND11_MODULE(_native, module) {
  namespace py = pybind11;
  module.doc() = "The library's model, files, checks, tile images and profiles.";
  // The error class is set up first, before any of the bindings below are registered.
  zor_python::load_error_class();
  zor_python::register_records(module);
  zor_python::bind_application(module);
  zor_python::bind_package(module);
  zor_python::bind_profile(module);
  // The classes are documented and shown as members of the package itself.
  for (const char* name : {"Package", "ProfileReport"}) {
    // Setting __module__ makes help() and repr name zor_package rather than the extension module.
    // It comes after bind_package and bind_profile, because attr(name) needs both classes to exist
    // already.
    module.attr(name).attr("__module__") = "zor_package";
  }

  // The version text is copied into a Python str. The constants below become plain module
  // attributes, read once at import.
  module.attr("__version__") = std::string(zor::library_version());
  module.attr("TILE_MEMORY_BASE") = zor::TILE_MEMORY_BASE;
  module.attr("TILE_MEMORY_SIZE") = zor::TILE_MEMORY_SIZE;
  module.attr("TILE_MEMORY_END") = zor::TILE_MEMORY_END;
  module.attr("NO_PHYSICAL_TILE") = zor::NO_PHYSICAL_TILE;
  module.attr("PACKAGE_SCHEMA_VERSION") = zor::PACKAGE_SCHEMA_VERSION;
  module.attr("PROFILE_SCHEMA_VERSION") = zor::PROFILE_SCHEMA_VERSION;
}

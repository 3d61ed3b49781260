// One binding's bytes, as the host sees them: gathered from the initial tile
// memory through its slices (inputs and weights placed in the package), or
// cut from a run's output buffer (outputs).
#pragma once

#include <zor/package/layout.hpp>
#include <zor/package/model.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zor {

// Every function here takes an owned application or a view's
// (ApplicationView, see package_view.hpp) and is the same code for both.

// The host bytes of the input or weight named `name`: for each slice, the
// `size` bytes of its tile's initial memory at `tile_address`, placed at
// `file_offset`, in a buffer of binding_size bytes. The application is
// borrowed for the call; the result is the caller's. Fails with Invalid,
// located at the element at fault and with its values in the detail, when
// no binding has the name, when it is an output (its bytes are in a run's
// output buffer), when a slice's tile has no image or the slice reaches
// outside that tile's image (from its lowest segment address to its highest
// segment end, within the tile memory window; an empty slice as well, whose
// tile_address must lie in the image or at its end), when some host byte
// lies in no slice (an empty slice holds none, though its file_offset counts
// in binding_size), or when the binding holds more bytes than the memory of
// the tiles its slices lie on (which only slices that overlap in tile memory
// can make); with Io when memory runs out. No byte of the result is made up.
template <Storage S>
[[nodiscard]] Result<std::vector<std::uint8_t>> extract_binding(const BasicApplication<S>& application,
                                                                std::string_view name);

// The bytes of the output named `name` in `run_output`, the buffer of a run
// (the output bindings one after another in `outputs` order, each
// binding_size bytes; see layout.hpp), which is borrowed for the call.
// Fails with Invalid when no output has the name (also when an input or
// weight has it), when the sizes of the outputs before it overflow, or when
// the binding ends beyond the buffer; with Io when memory runs out.
template <Storage S>
[[nodiscard]] Result<std::vector<std::uint8_t>> extract_output(const BasicApplication<S>& application,
                                                               std::string_view name,
                                                               std::span<const std::uint8_t> run_output);

}  // namespace zor

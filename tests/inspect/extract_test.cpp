/*
 * Checks how binding bytes are gathered. extract_binding reads inputs and weights from each tile's
 * initial memory through the binding's region slices, and extract_output cuts an output from a
 * run's output buffer. Both refuse bad layouts with a description, a location path and a detail.
 * The placed application supplies the layouts, and most results are checked again through a
 * PackageView of the written bytes, which must agree with the in-memory application, errors
 * included. InitialMemory is compared with tile images, and the npy helpers with the layout and
 * header they produce.
 */
#include <zor/package/debug_text.hpp>
#include <zor/package/extract.hpp>
#include <zor/package/npy.hpp>
#include <zor/package/package_view.hpp>

#include "support/random_application.hpp"
#include "support/written.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace zor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Yields first, first + 1 and so on, wrapping past 0xff, so each extracted byte shows which offset
// it came from.
Bytes counting(std::size_t count, std::uint8_t first) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

RegionSlice slice(std::uint32_t tile, std::uint32_t address, std::uint64_t file_offset, std::uint64_t size) {
  return RegionSlice{.tile = tile, .tile_address = address, .file_offset = file_offset, .size = size};
}

// Tile 3: 16 bytes of data at 0x4c000 in 32 bytes of memory, a gap, then 8
// bytes at 0x4c040. Tile 5: 64 bytes of data at 0x4d000.
Application placed() {
  Application application;
  // Tile 3 lists its segment at 0x4c040 before the one at 0x4c000, so nothing may depend on listed
  // order. Its image spans 0x4c000 up to 0x4c048, the end of the 8-byte segment.
  application.tiles = {
      TileImage{.physical_tile = 3,
                .segments = {Segment{.address = 0x4c040, .memory_size = 8, .data = counting(8, 0xa0)},
                             Segment{.address = 0x4c000, .memory_size = 32, .data = counting(16, 0x10)}}},
      TileImage{.physical_tile = 5,
                .segments = {Segment{.address = 0x4d000, .memory_size = 64, .data = counting(64, 0)}}},
  };
  // The second half is on tile 3, listed first; the first half on tile 5.
  application.inputs = {
      Binding{.name = "x", .dtype = "u8", .shape = {8}, .slices = {slice(3, 0x4c00c, 4, 4), slice(5, 0x4d010, 0, 4)}}};
  // Outputs lie one after another in a run's buffer, each as long as its furthest slice end:
  // "first" ends at file_offset 2 + size 4 = 6, so "scores" takes bytes 6..9.
  application.outputs = {
      Binding{.name = "first", .dtype = "u8", .shape = {6}, .slices = {slice(3, 0x4c000, 2, 4)}},
      Binding{.name = "scores", .dtype = "u8", .shape = {4}, .slices = {slice(5, 0x4d000, 0, 4)}},
  };
  application.weights = {
      // Through the end of the data, the zeroed rest of the segment and the
      // gap, into the next segment.
      Binding{.name = "w", .dtype = "u8", .shape = {0x44}, .slices = {slice(3, 0x4c000, 0, 0x44)}},
      Binding{.name = "none", .dtype = "f32", .shape = {0}, .slices = {}},
      // Replicated on both tiles: two slices hold the same host bytes.
      Binding{.name = "r", .dtype = "u8", .shape = {2}, .slices = {slice(3, 0x4c000, 0, 2), slice(5, 0x4d010, 0, 2)}},
      // An empty slice at the end of both the image and the host bytes.
      Binding{.name = "e", .dtype = "u8", .shape = {2}, .slices = {slice(3, 0x4c048, 2, 0), slice(3, 0x4c000, 0, 2)}},
  };
  return application;
}

TEST(Extract, GathersInputsAndWeightsFromTheInitialMemory) {
  const auto application = placed();
  // Host bytes follow file_offset, not slice order: tile 5 at 0x4d010 holds 0x10..0x13 for bytes
  // 0..3, and tile 3 at 0x4c00c holds 0x1c..0x1f for bytes 4..7.
  const auto x = extract_binding(application, "x");
  ASSERT_TRUE(x.has_value()) << x.error() << " " << x.error().detail();
  EXPECT_EQ(*x, (Bytes{0x10, 0x11, 0x12, 0x13, 0x1c, 0x1d, 0x1e, 0x1f}));

  const auto w = extract_binding(application, "w");
  ASSERT_TRUE(w.has_value()) << w.error();
  // The expected weight is 16 data bytes 0x10..0x1f, then zeros up to offset 0x40 for the
  // segment's 16 bytes without data and the gap to 0x4c040, then 0xa0..0xa3 from the segment that
  // starts there.
  Bytes expected = counting(16, 0x10);
  expected.resize(0x40);
  const Bytes tail = counting(4, 0xa0);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(*w, expected);

  // A binding with shape 0 and no slices extracts as no bytes, not as an error.
  EXPECT_EQ(extract_binding(application, "none"), Bytes{});
  // Both slices of "r" give host bytes 0..1; tile 3 at 0x4c000 and tile 5 at 0x4d010 both hold
  // 0x10, 0x11, so the copies agree.
  EXPECT_EQ(extract_binding(application, "r"), (Bytes{0x10, 0x11}));
  // The empty slice of "e" sits at 0x4c048, exactly the image's end, and at host offset 2, the
  // binding's end; it is accepted and adds nothing.
  EXPECT_EQ(extract_binding(application, "e"), (Bytes{0x10, 0x11}));
}

TEST(Extract, AViewGivesTheSameBytes) {
  const auto application = placed();
  const auto bytes = test_support::written(application);
  const auto view = PackageView::open(bytes);
  ASSERT_TRUE(view.has_value()) << view.error();
  const Bytes run = counting(11, 0x40);
  for (const auto& name : {"x", "w", "r", "none", "e"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(extract_binding(view->application(), name), extract_binding(application, name));
  }
  EXPECT_EQ(extract_output(view->application(), "scores", run), extract_output(application, "scores", run));
  // "x" is an input, so both calls fail; the two errors must still compare equal.
  EXPECT_EQ(extract_output(view->application(), "x", run), extract_output(application, "x", run));
}

TEST(Extract, CutsAnOutputFromTheRunOutput) {
  const auto application = placed();
  const Bytes run = counting(11, 0x40);
  // "first" takes 6 bytes (its slice ends at 2 + 4), so "scores" starts at 6.
  EXPECT_EQ(extract_output(application, "scores", run), (Bytes{0x46, 0x47, 0x48, 0x49}));
  // The run buffer holds 0x40..0x4a, so "first" takes its first six bytes.
  EXPECT_EQ(extract_output(application, "first", run), counting(6, 0x40));
}

// from_run selects extract_output over the run buffer instead of extract_binding. message,
// location and detail are matched against the error's description(), location() and detail().
struct FailureCase {
  std::string name;
  std::function<void(Application&)> change;
  std::string binding;
  bool from_run;
  std::string message;
  std::string location;
  std::string detail;
};

TEST(Extract, RefusesWhatItCannotGather) {
  // An empty slice is placed like any other: at 0x4c048 it lies inside the image but at 0x4c049 it
  // does not. Its file_offset still raises the binding's size, so an empty slice at offset 8
  // leaves bytes 4..8 uncovered. Moving slice 0 to file_offset 6 leaves bytes 4..6 of 10 in no
  // slice.
  const std::vector<FailureCase> cases{
      {"unknown name", [](Application&) {}, "y", false, "no binding named \"y\"", "",
       "no input, output or weight has this name (did you mean \"x\"?); the bindings are \"x\", \"first\", "
       "\"scores\", \"w\", \"none\", \"r\", \"e\""},
      {"an output from the package", [](Application&) {}, "scores", false, "binding \"scores\" is an output",
       "/outputs/1", "its bytes are in a run's output buffer, not in the package"},
      {"a slice on a tile without an image", [](Application& a) { a.inputs[0].slices[1].tile = 4; }, "x", false,
       "binding \"x\" has a slice on a tile without an image", "/inputs/0/slices/1/tile",
       "no tile image has physical_tile 4"},
      {"a slice past the image", [](Application& a) { a.inputs[0].slices[0].tile_address = 0x4c046; }, "x", false,
       "binding \"x\" has a slice outside the image of tile 3", "/inputs/0/slices/0",
       "tile_address 0x4c046 + size 0x4 reaches 0x4c04a; the image spans 0x4c000..0x4c048"},
      {"a slice below the image", [](Application& a) { a.weights[0].slices[0].tile_address = 0x4bfff; }, "w", false,
       "binding \"w\" has a slice outside the image of tile 3", "/weights/0/slices/0",
       "tile_address 0x4bfff + size 0x44 reaches 0x4c043; the image spans 0x4c000..0x4c048"},
      {"a slice on a tile without segments", [](Application& a) { a.tiles[0].segments.clear(); }, "x", false,
       "binding \"x\" has a slice outside the image of tile 3", "/inputs/0/slices/0",
       "tile_address 0x4c00c + size 0x4 reaches 0x4c010; the image spans nothing (no segments)"},
      {"an empty slice on a tile without segments",
       [](Application& a) {
         // Even a zero-size slice needs an image to lie within, so clearing the segments refuses
         // it.
         a.tiles[0].segments.clear();
         a.inputs[0].slices = {slice(3, 0x4c00c, 0, 0)};
       },
       "x", false, "binding \"x\" has a slice outside the image of tile 3", "/inputs/0/slices/0",
       "tile_address 0x4c00c + size 0x0 reaches 0x4c00c; the image spans nothing (no segments)"},
      {"an empty slice past the image", [](Application& a) { a.inputs[0].slices = {slice(3, 0x4c049, 0, 0)}; }, "x",
       false, "binding \"x\" has a slice outside the image of tile 3", "/inputs/0/slices/0",
       "tile_address 0x4c049 + size 0x0 reaches 0x4c049; the image spans 0x4c000..0x4c048"},
      {"a slice on a segment beyond the tile memory window",
       [](Application& a) {
         // The detail gives the image's span as the window 0x4c000..0xe8000 rather than the
         // segment's reach from address 0. That window is 0x9c000 = 638976 bytes, the figure the
         // next case reports for the tile's memory.
         a.tiles[0].segments = {Segment{.address = 0, .memory_size = 0xffffffff, .data = {}, .flags = 0}};
         a.inputs[0].slices = {RegionSlice{.tile = 3, .tile_address = 0, .file_offset = 0, .size = 0xffffffff}};
       },
       "x", false, "binding \"x\" has a slice outside the image of tile 3", "/inputs/0/slices/0",
       "tile_address 0x0 + size 0xffffffff reaches 0xffffffff; the image spans 0x4c000..0xe8000"},
      {"slices repeating their tile's memory",
       [](Application& a) {
         a.tiles[0].segments = {Segment{.address = 0x4c000, .memory_size = TILE_MEMORY_SIZE, .data = {}, .flags = 0}};
         // Two slices of the whole tile memory, at host offsets 0 and TILE_MEMORY_SIZE, total 2 ×
         // 638976 = 1277952 bytes on one tile whose memory holds 638976.
         a.inputs[0].slices = {
             RegionSlice{.tile = 3, .tile_address = 0x4c000, .file_offset = 0, .size = TILE_MEMORY_SIZE},
             RegionSlice{.tile = 3, .tile_address = 0x4c000, .file_offset = TILE_MEMORY_SIZE, .size = TILE_MEMORY_SIZE}};
       },
       "x", false, "binding \"x\" is larger than the memory of its tiles", "/inputs/0/slices",
       "its 1277952 bytes lie on tiles whose memory holds 638976 bytes"},
      {"host bytes in no slice", [](Application& a) { a.inputs[0].slices[0].file_offset = 6; }, "x", false,
       "binding \"x\" has host bytes that no slice holds", "/inputs/0/slices",
       "bytes 4..6 of its 10 bytes lie in no slice"},
      // An empty slice raises the binding's size as any other does, but
      // holds none of the bytes below it.
      {"host bytes below a one-byte slice",
       [](Application& a) { a.inputs[0].slices = {slice(5, 0x4d000, 0, 4), slice(5, 0x4d000, 8, 1)}; }, "x", false,
       "binding \"x\" has host bytes that no slice holds", "/inputs/0/slices",
       "bytes 4..8 of its 9 bytes lie in no slice"},
      {"host bytes below an empty slice",
       [](Application& a) { a.inputs[0].slices = {slice(5, 0x4d000, 0, 4), slice(5, 0x4d000, 8, 0)}; }, "x", false,
       "binding \"x\" has host bytes that no slice holds", "/inputs/0/slices",
       "bytes 4..8 of its 8 bytes lie in no slice"},
      {"host bytes below the only slice, an empty one",
       [](Application& a) { a.inputs[0].slices = {slice(5, 0x4d000, 8, 0)}; }, "x", false,
       "binding \"x\" has host bytes that no slice holds", "/inputs/0/slices",
       "bytes 0..8 of its 8 bytes lie in no slice"},
      {"host end beyond 64 bits",
       [](Application& a) { a.inputs[0].slices[0].file_offset = std::numeric_limits<std::uint64_t>::max() - 2; }, "x",
       false, "binding \"x\" is too large to extract", "/inputs/0/slices/0",
       "file_offset (18446744073709551613) + size (4) is beyond the address space"},
      {"an input from the run", [](Application&) {}, "x", true, "no output named \"x\"", "/outputs",
       "/inputs/0 has this name; a run's output buffer holds only outputs"},
      {"an output beyond the run", [](Application& a) { a.outputs[1].slices[0].size = 6; }, "scores", true,
       "binding \"scores\" exceeds runtime output", "/outputs/1",
       "its 6 bytes start at byte 6 (after the outputs before it), the buffer holds 11 bytes"},
      {"outputs before it overflow",
       [](Application& a) {
         // The slice of "first" now ends past 2^64 - 1. The copy of "scores" inserted in front
         // takes bytes 0..3, so the running end overflows at "first", now /outputs/1, before
         // "scores" is reached.
         a.outputs[0].slices[0].file_offset = std::numeric_limits<std::uint64_t>::max() - 1;
         Binding extra = a.outputs[1];
         extra.name = "extra";
         a.outputs.insert(a.outputs.begin(), extra);
       },
       "scores", true, "output binding size overflow", "/outputs/1",
       "the bindings before it end at byte 4, it adds 18446744073709551615 bytes"},
  };
  // Eleven bytes, 0x40..0x4a: enough for "first" and "scores" at their normal sizes, one short for
  // the six-byte "scores" case.
  const Bytes run = counting(11, 0x40);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto application = placed();
    test.change(application);
    const auto extracted =
        test.from_run ? extract_output(application, test.binding, run) : extract_binding(application, test.binding);
    // A case that extracts has already failed; skipping on avoids reading an error that is not
    // there.
    if (extracted.has_value()) {
      ADD_FAILURE() << "extracted " << extracted->size() << " bytes";
      continue;
    }
    EXPECT_EQ(extracted.error().description(), test.message);
    EXPECT_EQ(extracted.error().location(), test.location);
    EXPECT_EQ(extracted.error().detail(), test.detail);

    // The same through a view of the written package, where the change
    // leaves a package that can be written.
    if (!application.validate()) {
      continue;
    }
    const auto bytes = test_support::written(application);
    const auto view = PackageView::open(bytes);
    ASSERT_TRUE(view.has_value()) << view.error();
    // Whole results are compared, so the view must produce the same error as the application.
    EXPECT_EQ(test.from_run ? extract_output(view->application(), test.binding, run)
                            : extract_binding(view->application(), test.binding),
              extracted);
  }
}

TEST(Extract, InitialMemoryAnywhereInTheAddressSpace) {
  const auto application = placed();
  // index builds tile 3's initial memory from its segments; copy fills the whole buffer, with
  // zeros wherever no segment data lies.
  const auto memory = InitialMemory<Owned>::index(application.tiles[0]);
  ASSERT_TRUE(memory.has_value()) << memory.error();
  Bytes bytes(6, 0xff);
  // Two bytes below the first segment, four of its data.
  memory->copy(0x4bffe, bytes);
  EXPECT_EQ(bytes, (Bytes{0, 0, 0x10, 0x11, 0x12, 0x13}));
  // Addresses past 2^32 - 1 hold nothing.
  memory->copy(0xfffffffc, bytes);
  EXPECT_EQ(bytes, Bytes(6, 0));
}

// Where the data of segments overlap, the later listed wins, as in the tile
// image; every tile image of the random applications reads back the same.
TEST(Extract, InitialMemoryIsWhatTheTileImageHolds) {
  TileImage overlapping{.physical_tile = 0,
                        .segments = {Segment{.address = 0x4c000, .memory_size = 8, .data = Bytes(8, 1)},
                                     Segment{.address = 0x4c002, .memory_size = 2, .data = Bytes(2, 2)},
                                     Segment{.address = 0x4c001, .memory_size = 2, .data = Bytes(1, 3)},
                                     Segment{.address = 0x4c006, .memory_size = 4, .data = Bytes(4, 4)}}};
  const auto memory = InitialMemory<Owned>::index(overlapping);
  ASSERT_TRUE(memory.has_value()) << memory.error();
  // The third segment's memory covers 0x4c001..0x4c002, but its data covers only 0x4c001. Byte
  // 0x4c002 therefore keeps the 2 from the second segment: only data bytes override, not
  // zero-filled memory. The fourth segment replaces bytes 6 and 7 of the first and adds 8 and 9,
  // while 0x4c00a and 0x4c00b lie in no segment and read 0.
  Bytes bytes(12, 0xff);
  memory->copy(0x4c000, bytes);
  EXPECT_EQ(bytes, (Bytes{1, 3, 2, 2, 1, 1, 4, 4, 4, 4, 0, 0}));

  for (std::uint64_t seed = 0; seed < 100; ++seed) {
    const auto application = test_support::random_application(seed);
    for (const auto& tile : application.tiles) {
      const auto image = application.tile_image(tile.physical_tile);
      // Tiles for which tile_image yields nothing are skipped.
      if (!image) {
        continue;
      }
      const auto indexed = InitialMemory<Owned>::index(tile);
      ASSERT_TRUE(indexed.has_value());
      // The image starts at the lowest segment address, so image->size() bytes copied from there
      // must reproduce it exactly.
      const auto load_base = std::ranges::min_element(tile.segments, {}, &Segment::address)->address;
      Bytes copied(image->size(), 0xff);  // every byte is written, gaps too
      indexed->copy(load_base, copied);
      ASSERT_EQ(copied, *image) << "seed " << seed << ", tile " << tile.physical_tile;
    }
  }
}

struct LayoutCase {
  std::string dtype;
  std::vector<std::uint32_t> shape;
  std::uint64_t bytes;
  NpyLayout expected;
};

TEST(Npy, KeepsTheTensorsTypeAndShapeWhenTheyFitTheBytes) {
  // A layout keeps dtype and shape only when the dtype is known and the element size times the
  // shape equals the byte count. f32 2×3 gives 24 bytes and fits; u16 7×7 needs 98 bytes, not 8,
  // so it falls back to 8 single bytes. bf16 keeps its shape as 16-bit patterns, an empty shape is
  // one element, and a zero dimension fits 0 bytes.
  const std::vector<LayoutCase> cases{
      {"f32", {2, 3}, 24, NpyLayout{.descr = "<f4", .element_size = 4, .shape = {2, 3}, .note = ""}},
      {"bool", {}, 1, NpyLayout{.descr = "|b1", .element_size = 1, .shape = {}, .note = ""}},
      {"i8", {0, 5}, 0, NpyLayout{.descr = "|i1", .element_size = 1, .shape = {0, 5}, .note = ""}},
      {"bf16",
       {3},
       6,
       NpyLayout{.descr = "<u2",
                 .element_size = 2,
                 .shape = {3},
                 .note = "bf16 has no numpy type; stored as its 16-bit patterns (<u2)"}},
      {"float99",
       {3},
       12,
       NpyLayout{.descr = "|u1",
                 .element_size = 1,
                 .shape = {12},
                 .note = "dtype \"float99\" is not a known element type; stored as bytes"}},
      {"u16",
       {7, 7},
       8,
       NpyLayout{.descr = "|u1",
                 .element_size = 1,
                 .shape = {8},
                 .note = "shape [7, 7] of u16 does not hold the 8 bytes; stored as bytes"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.dtype);
    EXPECT_EQ(npy_layout(test.dtype, test.shape, test.bytes), test.expected);
  }
}

TEST(Npy, WritesAHeaderPaddedToSixtyFourBytesThenTheData) {
  const Bytes data = counting(24, 0);
  test_support::CollectingSink sink;
  ASSERT_TRUE(write_npy(sink, npy_layout("f32", std::vector<std::uint32_t>{2, 3}, data.size()), data).has_value());
  const std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }";
  // The header is the magic string, version 1.0 and a little-endian length 0x76 = 118, followed by
  // the dict.
  std::string header = std::string("\x93NUMPY\x01\x00", 8) + std::string("\x76\x00", 2) + dict;
  // Pads with spaces so that, after the closing newline, the header is 10 + 118 = 128 bytes, a
  // multiple of 64.
  header.append(127 - dict.size() - 10, ' ');
  header.push_back('\n');
  ASSERT_EQ(header.size(), 128U);
  Bytes expected(header.begin(), header.end());
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(sink.bytes, expected);

  // One-dimensional shapes are tuples of one.
  test_support::CollectingSink flat;
  ASSERT_TRUE(write_npy(flat, npy_layout("u8", std::vector<std::uint32_t>{24}, 24), data).has_value());
  EXPECT_THAT(std::string(flat.bytes.begin(), flat.bytes.end()), testing::HasSubstr("'shape': (24,), }"));

  test_support::CollectingSink refused;
  // Five four-byte elements make 20 bytes, not the 24 supplied, so the write is refused and
  // nothing reaches the sink.
  const auto mismatch = write_npy(refused, NpyLayout{.descr = "<f4", .element_size = 4, .shape = {5}}, data);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().detail(), "shape [5] of 4-byte elements for 24 bytes");
  EXPECT_TRUE(refused.bytes.empty());
}

}  // namespace
}  // namespace zor

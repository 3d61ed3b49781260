// Mapped files and buffered outputs: padding, truncation while mapped, the
// guard's limits, size limits, and writes that replace a file whole.
#include "format/file_reading.hpp"
#include "format/segment_table.hpp"
#include "support/large_records.hpp"

#include <zor/package/files.hpp>
#include <zor/package/package_view.hpp>
#include <zor/package/mapped_file.hpp>
#include <zor/package/model.hpp>
#include <zor/package/opened_files.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zor {
namespace {

namespace fs = std::filesystem;

// Reads the whole file up to the default input limit.
zor::Result<MappedFile> read_whole(const std::string& path) {
  return MappedFile::open(path, zor::InputExtent::Whole, zor::DEFAULT_MAX_INPUT_BYTES);
}

// The writer runs only when the open succeeded. Its result is returned, and the file is committed
// only after it succeeds. The reinterpret_cast views the characters as bytes without copying.
zor::Result<void> write_output(const std::string& path, std::string_view text) {
  return write_then_commit(BufferedOutput::open(path), [&](ByteSink& output) {
    return output.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  });
}

class MappedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zor-mapped-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  [[nodiscard]] std::string path(const std::string& name) const { return (directory_ / name).string(); }

  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  [[nodiscard]] std::size_t entries() const {
    // Counts the entries in the folder, so a temporary file left behind shows up as an extra
    // entry.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
  }

  fs::path directory_;
};

TEST_F(MappedFileTest, ReadsRegularFilesWhole) {
  // The explicit length of 6 keeps the leading zero byte. Without it the literal would end at that
  // byte and give an empty string.
  const std::string bytes("\x00\x01zor\xff", 6);
  std::ofstream(path("in.bin"), std::ios::binary) << bytes;
  std::ofstream(path("empty.bin"), std::ios::binary).flush();

  const auto input = read_whole(path("in.bin"));
  ASSERT_TRUE(input.has_value()) << input.error();
  EXPECT_EQ(input->text(), bytes);

  const auto empty = read_whole(path("empty.bin"));
  ASSERT_TRUE(empty.has_value()) << empty.error();
  // An empty file opens successfully with no bytes, rather than failing.
  EXPECT_TRUE(empty->bytes().empty());
}

TEST_F(MappedFileTest, ReadFailuresAreIoErrors) {
  const auto missing = read_whole(path("missing"));
  ASSERT_FALSE(missing.has_value());
  ASSERT_EQ(missing.error().kind(), zor::PackageError::Kind::Io);
  EXPECT_EQ(*missing.error().io_error(), std::errc::no_such_file_or_directory);

  const auto directory = read_whole(directory_.string());
  ASSERT_FALSE(directory.has_value());
  ASSERT_EQ(directory.error().kind(), zor::PackageError::Kind::Io);
  EXPECT_EQ(*directory.error().io_error(), std::errc::is_a_directory);
}

TEST_F(MappedFileTest, WritesReplaceTheTargetWholeWithUsualPermissions) {
  const auto target = path("out.bin");
  // The old content is longer than the new, so any leftover tail would show in the comparison.
  std::ofstream(target) << "an older and longer content";
  ASSERT_TRUE(write_output(target, std::string_view("new")).has_value());
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(entries(), 1U) << "no temporary file is left behind";

  // umask can only be read by setting it, so it is set to 0 and immediately restored. With a mask
  // of 022 the expected mode is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777U, 0666U & ~mask);
}

TEST_F(MappedFileTest, FailedWritesLeaveNothingBehind) {
  const auto into_missing_directory = write_output(path("no/such/dir/out.bin"), std::string_view("x"));
  ASSERT_FALSE(into_missing_directory.has_value());
  EXPECT_EQ(*into_missing_directory.error().io_error(), std::errc::no_such_file_or_directory);

  // A folder in the way is refused before anything is created.
  fs::create_directory(path("taken"));
  // Only "taken" may remain in the folder, still empty, showing that nothing was created or left
  // behind by the refused write.
  const auto onto_directory = write_output(path("taken"), std::string_view("x"));
  ASSERT_FALSE(onto_directory.has_value());
  EXPECT_EQ(onto_directory.error().kind(), zor::PackageError::Kind::Io);
  EXPECT_EQ(entries(), 1U);
  EXPECT_TRUE(fs::is_empty(path("taken")));
}

TEST_F(MappedFileTest, AMappedFileTruncatedWhileInUseReadsAsZerosAndIsReportedChanged) {
  // Whole pages are followed by a page of their own for the padding.
  for (const std::size_t size : {std::size_t{3 * 4096 + 5}, std::size_t{3 * 4096}}) {
    const std::string bytes(size, 'z');
    std::ofstream(path("shrinks.bin"), std::ios::binary) << bytes;
    const auto input = read_whole(path("shrinks.bin"));
    ASSERT_TRUE(input.has_value()) << input.error();
    ASSERT_TRUE(input->check_unchanged().has_value());

    // Shrinking to one page cuts the file under the live mapping.
    fs::resize_file(path("shrinks.bin"), 4096);
    // Pages past the new end would raise SIGBUS; the guard turns them to zeros.
    const auto seen = input->text();
    // The first page still reads as written. Everything after it, and the BYTE_PADDING bytes past
    // the view's end, read as zeros.
    EXPECT_EQ(seen.substr(0, 4096), bytes.substr(0, 4096));
    EXPECT_EQ(seen.find_first_not_of('\0', 4096), std::string_view::npos);
    EXPECT_EQ(std::string_view(seen.end(), BYTE_PADDING).find_first_not_of('\0'), std::string_view::npos);
    // The check that passed before the cut now reports ChangedWhileRead.
    const auto unchanged = input->check_unchanged();
    ASSERT_FALSE(unchanged.has_value());
    EXPECT_EQ(*unchanged.error().io_error(), zor::FileError::ChangedWhileRead);
  }
}

TEST_F(MappedFileTest, InputsAreFollowedByReadableZeros) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // The sizes straddle the page edges: one byte; a size at which the padding exactly fills the
  // page; one byte more, so the padding crosses into the next page; a whole page; and two pages
  // plus one byte.
  for (const std::size_t size : {std::size_t{1}, page - BYTE_PADDING, page - BYTE_PADDING + 1, page, 2 * page + 1}) {
    const std::string bytes(size, 'x');
    std::ofstream(path("in.json"), std::ios::binary) << bytes;
    const auto input = read_whole(path("in.json"));
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_EQ(input->text(), bytes);
    EXPECT_EQ(std::string_view(input->text().end(), BYTE_PADDING), std::string(BYTE_PADDING, '\0')) << size;
  }
  // /proc/version reports no size and is read as a stream, yet its text must be followed by the
  // same zero padding.
  const auto stream = read_whole("/proc/version");
  ASSERT_TRUE(stream.has_value()) << stream.error();
  EXPECT_FALSE(stream->text().empty());
  EXPECT_EQ(std::string_view(stream->text().end(), BYTE_PADDING), std::string(BYTE_PADDING, '\0'));
}

// Only so many mappings can be guarded; the files opened beyond them are
// read into memory, so that cutting them cannot end the process.
TEST_F(MappedFileTest, FilesBeyondTheGuardedMappingsAreReadAndSurviveBeingCut) {
  const std::string bytes(2 * 4096, 'g');
  std::vector<MappedFile> inputs;
  // Each of the 40 files is two pages long and is truncated to zero right after it is opened.
  for (int index = 0; index < 40; ++index) {
    const auto name = path("file" + std::to_string(index));
    std::ofstream(name, std::ios::binary) << bytes;
    auto input = read_whole(name);
    ASSERT_TRUE(input.has_value()) << input.error();
    inputs.push_back(std::move(*input));
    fs::resize_file(name, 0);
  }
  for (const auto& input : inputs) {
    const auto seen = input.text();
    // Either way the view keeps its original size of 8192 bytes. Only the contents tell a guarded
    // mapping from a copy.
    ASSERT_EQ(seen.size(), bytes.size());
    // A guarded mapping reads zeros where it was cut and says so; a copy
    // keeps what it read.
    if (input.check_unchanged()) {
      EXPECT_EQ(seen, bytes);
    } else {
      EXPECT_EQ(seen.find_first_not_of('\0'), std::string_view::npos);
    }
  }
}

TEST_F(MappedFileTest, StreamsAreReadNoFurtherThanAsked) {
  // The Message extent reads only the 8 bytes that frame an empty message from /dev/zero, not
  // more.
  const auto zero_message = MappedFile::open("/dev/zero", zor::InputExtent::Message, 1 << 20);
  ASSERT_TRUE(zero_message.has_value()) << zero_message.error();
  EXPECT_EQ(zero_message->bytes().size(), 8U);
  const auto endless = MappedFile::open("/dev/zero", zor::InputExtent::Whole, 1 << 20);
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(*endless.error().io_error(), zor::FileError::InputTooLarge);

  std::ofstream(path("big.json"), std::ios::binary) << std::string(100, ' ');
  // The file is 100 bytes against a limit of 99, so it is refused with InputTooLarge.
  const auto too_large = MappedFile::open(path("big.json"), zor::InputExtent::Whole, 99);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(*too_large.error().io_error(), zor::FileError::InputTooLarge);
}

// A package file opens a view over its mapping, or fails naming the file
// with the error the reader gives for what the file holds.
TEST_F(MappedFileTest, PackageFilesOpenAViewOrFailNamingTheFile) {
  Application application;
  application.tiles.push_back(TileImage{
      .physical_tile = 5, .segments = {Segment{.address = TILE_MEMORY_BASE, .memory_size = 8, .data = {9, 8, 7}}}});
  ASSERT_TRUE(application.write_file(path("good.pkg")));
  ASSERT_TRUE(ProfileReport{}.write_file(path("report.bin")));
  // The expected description gives the size that these eight bytes declare, which is larger than
  // the file.
  std::ofstream(path("short.pkg"), std::ios::binary) << std::string("\0\0\0\0\x10\0\0\0", 8);
  const struct {
    std::string name;
    std::optional<PackageError::Kind> failure;
    std::string description;
  } cases[] = {
      {"good.pkg", std::nullopt, ""},
      {"missing.pkg", PackageError::Kind::Io, "i/o: No such file or directory"},
      {"report.bin", PackageError::Kind::Invalid, "this is a profile report, not a package"},
      {"short.pkg", PackageError::Kind::Invalid, "truncated: the message declares 136 bytes, the file holds 8"},
  };
  for (const auto& [name, failure, description] : cases) {
    const auto opened = PackageFile::open(path(name));
    if (!failure) {
      ASSERT_TRUE(opened.has_value()) << name << ": " << opened.error();
      // The tile number and the three data bytes must come back exactly as written.
      EXPECT_EQ(opened->application().tiles.at(0).physical_tile, 5U);
      EXPECT_EQ(std::vector(opened->application().tiles[0].segments[0].data.begin(),
                            opened->application().tiles[0].segments[0].data.end()),
                (std::vector<std::uint8_t>{9, 8, 7}));
      EXPECT_TRUE(opened->check_unchanged());
      continue;
    }
    ASSERT_FALSE(opened.has_value()) << name;
    EXPECT_EQ(opened.error().kind(), *failure) << name << ": " << opened.error();
    EXPECT_EQ(opened.error().description(), description) << name;
    EXPECT_EQ(opened.error().file(), path(name));
    // Every failure formats as the full path, then ": ", then its description.
    EXPECT_EQ(fmt::format("{}", opened.error()), path(name) + ": " + opened.error().description());
  }
}

// A file that reads is framed once and never judged, through every opener:
// its kind is told only to explain a failure, and then once.
TEST_F(MappedFileTest, AValidFileIsFramedOnceAndItsKindNeverTold) {
  Application application;
  application.tiles.push_back(TileImage{.physical_tile = 5, .segments = {}});
  ASSERT_TRUE(application.write_file(path("good.pkg")));
  const ProfileReport report{.clock_hz = 1, .tiles = {}};
  ASSERT_TRUE(report.write_file(path("report.bin")));
  std::ofstream(path("noise.bin"), std::ios::binary) << std::string(64, 'x');
  // Each opener is given the result of open_input directly, so all five start from the same kind
  // of input.
  const auto open = [&](const std::string& name) { return MappedFile::open_input(path(name)); };
  const struct {
    std::string opener;
    std::function<bool(const std::string&)> opens;
    std::vector<std::string> reads;
    std::vector<std::string> refuses;
  } openers[] = {
      {"PackageFile", [&](const std::string& name) { return PackageFile::open(open(name)).has_value(); },
       {"good.pkg"}, {"report.bin", "noise.bin"}},
      {"PackageFile with the rules",
       [&](const std::string& name) { return PackageFile::open(open(name), PackageRules::Applied).has_value(); },
       {"good.pkg"}, {"report.bin", "noise.bin"}},
      {"read_application", [&](const std::string& name) { return read_application(open(name)).has_value(); },
       {"good.pkg"}, {"report.bin", "noise.bin"}},
      {"read_profile_report",
       [&](const std::string& name) { return read_profile_report(open(name)).has_value(); }, {"report.bin"},
       {"good.pkg", "noise.bin"}},
      {"PackageOrReportFile",
       [&](const std::string& name) { return PackageOrReportFile::open(open(name)).has_value(); },
       {"good.pkg", "report.bin"}, {"noise.bin"}},
  };
  for (const auto& [opener, opens, reads, refuses] : openers) {
    for (const auto& name : reads) {
      // The counters only ever grow, so the test compares the difference between readings taken
      // before and after each open.
      const auto tables = segment_tables_read();
      const auto kinds = file_kinds_told();
      EXPECT_TRUE(opens(name)) << opener << " " << name;
      // A readable file has its segment table read exactly once, and its kind is never told.
      EXPECT_EQ(segment_tables_read() - tables, 1U) << opener << " " << name;
      EXPECT_EQ(file_kinds_told() - kinds, 0U) << opener << " " << name;
    }
    for (const auto& name : refuses) {
      const auto kinds = file_kinds_told();
      EXPECT_FALSE(opens(name)) << opener << " " << name;
      // A refused file has its kind told exactly once, to explain the failure.
      EXPECT_EQ(file_kinds_told() - kinds, 1U) << opener << " " << name;
    }
  }
}

// The input "-" is standard input, read as a stream whatever lies behind
// it: it reads as the file does, and its errors say what the file's say,
// naming it "<stdin>".
TEST_F(MappedFileTest, StandardInputReadsAsTheFileBehindIt) {
  Application application;
  application.tiles.push_back(TileImage{.physical_tile = 3, .segments = {}});
  ASSERT_TRUE(application.write_file(path("good.pkg")));
  std::ofstream(path("cut.pkg"), std::ios::binary) << contents(path("good.pkg")).substr(0, 40);
  // Standard input is saved so that it can be restored once the redirections below are done.
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  const auto from_stdin = [&](const std::string& file_path) {
    const int file = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(file, 0);
    // Puts the file on descriptor 0, then closes the original descriptor, so only standard input
    // refers to it.
    EXPECT_EQ(::dup2(file, STDIN_FILENO), STDIN_FILENO);
    ::close(file);
    return PackageFile::open(MappedFile::open_input(STANDARD_INPUT));
  };
  const auto good = from_stdin(path("good.pkg"));
  ASSERT_TRUE(good.has_value()) << good.error();
  // No mapping exists: standard input is read as a stream even when a regular file lies behind it.
  EXPECT_FALSE(good->file().mapping().has_value());
  EXPECT_EQ(good->file().name(), "<stdin>");
  EXPECT_EQ(good->application().tiles.at(0).physical_tile, 3U);
  const auto cut = from_stdin(path("cut.pkg"));
  ASSERT_FALSE(cut.has_value());
  // cut.pkg holds the first 40 bytes of good.pkg, so the declared size equals the full length of
  // good.pkg.
  EXPECT_EQ(fmt::format("{}", cut.error()),
            fmt::format("<stdin>: truncated: the message declares {} bytes, the file holds 40",
                        contents(path("good.pkg")).size()));
  const auto null_device = from_stdin("/dev/null");
  // Standard input is restored before the ASSERT below, because a failing ASSERT would return
  // early and leave the process reading /dev/null.
  ASSERT_EQ(::dup2(saved, STDIN_FILENO), STDIN_FILENO);
  ::close(saved);
  ASSERT_FALSE(null_device.has_value());
  EXPECT_EQ(fmt::format("{}", null_device.error()), "<stdin>: not a package, report or JSON text: the file is empty");
}

// Whether the page at `address` is mapped in this process.
bool resident(const void* address) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  std::uint64_t entry = 0;
  // pagemap holds one 8-byte entry per virtual page, so the page index times 8 gives the offset of
  // the entry for this address. Bit 63 of the entry is set when the page is present.
  const auto got = ::pread(pagemap, &entry, sizeof entry,
                           static_cast<off_t>(reinterpret_cast<std::uintptr_t>(address) / page * sizeof entry));
  ::close(pagemap);
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof entry));
  return (entry >> 63) != 0;
}

// The records of a mapped package are read without touching its mapping
// beyond the first pages, so the tile data between them stays unmapped
// until it is read; what the view shows is what the file holds.
TEST_F(MappedFileTest, APackageViewOfAMappedFileLeavesItsTileDataUntouched) {
  Application application;
  // Twelve tiles of 256 KiB each, about 3 MiB in all. The pattern index * 7 + tile makes every
  // tile's bytes different.
  for (std::uint32_t tile = 0; tile < 12; ++tile) {
    std::vector<std::uint8_t> data(256 * 1024);
    for (std::size_t index = 0; index < data.size(); ++index) {
      data[index] = static_cast<std::uint8_t>(index * 7 + tile);
    }
    application.tiles.push_back(TileImage{
        .physical_tile = tile,
        .segments = {Segment{.address = TILE_MEMORY_BASE, .memory_size = 256 * 1024, .data = std::move(data)}}});
  }
  ASSERT_TRUE(application.write_file(path("heavy.pkg")));
  const auto opened = PackageFile::open(path("heavy.pkg"));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_TRUE(opened->view().validate());

  // Reading the framing may bring in the mapping's first 64 KiB.
  const auto mapping = opened->file().bytes();
  // Only pages past the first 64 KiB of the mapping must still be absent.
  const auto* untouched_from = mapping.data() + 64 * 1024;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const auto& tile : opened->application().tiles) {
    const auto data = tile.segments.at(0).data;
    // Each segment's data points into the mapping itself, not into a copy.
    ASSERT_GE(data.data(), mapping.data());
    ASSERT_LE(data.data() + data.size(), mapping.data() + mapping.size());
    // Steps page by page through every tile's data, requiring each page past the limit to be
    // unmapped.
    for (std::size_t offset = 0; offset < data.size(); offset += page) {
      if (data.data() + offset >= untouched_from) {
        ASSERT_FALSE(resident(data.data() + offset)) << "tile " << tile.physical_tile << " offset " << offset;
      }
    }
  }
  // Materialising reads all the data, so the result must equal the application. Afterwards the
  // last tile's second page is resident.
  const auto materialised = opened->view().materialise();
  ASSERT_TRUE(materialised.has_value()) << materialised.error();
  EXPECT_EQ(*materialised, application);
  EXPECT_TRUE(resident(opened->application().tiles.back().segments[0].data.data() + page));
  EXPECT_TRUE(opened->check_unchanged());
}

// A view of a mapped file reads its records page by page as it reaches
// them; it shows what a view of the same bytes in memory shows, whether the
// records end within the first page, on a page boundary or pages later, and
// in a message of several segments with tile data between its records.
TEST_F(MappedFileTest, AViewOfAMappedFileShowsWhatAViewOfItsBytesShows) {
  std::vector<Application> applications{test_support::multi_segment_application()};
  // Counts from 0 to 150 in steps of 3, with names of 1 to 23 w's plus the index. This moves the
  // end of the records across page boundaries.
  for (std::uint32_t count = 0; count <= 150; count += 3) {
    Application application;
    application.tiles.push_back(TileImage{
        .physical_tile = 0,
        .segments = {Segment{.address = TILE_MEMORY_BASE, .memory_size = 64, .data = std::vector<std::uint8_t>(64, 1)}}});
    for (std::uint32_t index = 0; index < count; ++index) {
      application.weights.push_back(
          Binding{.name = std::string(1 + (index * 7 + count) % 23, 'w') + std::to_string(index),
                  .dtype = "f32",
                  .shape = {index},
                  .slices = {RegionSlice{.tile = 0, .tile_address = TILE_MEMORY_BASE, .file_offset = 0, .size = 4}}});
    }
    applications.push_back(std::move(application));
  }
  for (const auto& application : applications) {
    // Each application overwrites the same file, which is then reopened fresh.
    const auto written = application.write_file(path("records.pkg"));
    ASSERT_TRUE(written.has_value()) << written.error();
    const auto opened = PackageFile::open(path("records.pkg"));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const auto bytes = opened->file().bytes();
    // The copy gives an in-memory view of the very same bytes. Both views must agree with each
    // other and with the original.
    const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    const auto in_memory = PackageView::open(copy);
    ASSERT_TRUE(in_memory.has_value()) << in_memory.error();
    const auto mapped = opened->view().materialise();
    ASSERT_TRUE(mapped.has_value()) << mapped.error();
    EXPECT_EQ(*mapped, in_memory->materialise().value()) << bytes.size() << " bytes";
    EXPECT_EQ(*mapped, application) << bytes.size() << " bytes";
  }
}

// write_then_commit stops at the first failure; a writer's failure leaves
// the destination as it was.
TEST_F(MappedFileTest, WriteThenCommitReturnsTheFirstFailure) {
  const auto target = path("kept.txt");
  std::ofstream(target) << "before";
  const auto refused = PackageError::invalid("refused");
  const auto failed_write = write_then_commit(OutputFile::open(target), [&](ByteSink& output) -> Result<void> {
    // The write's result is deliberately discarded, so only the writer's own failure decides the
    // outcome.
    static_cast<void>(output.write(std::vector<std::uint8_t>{'x'}));
    return std::unexpected(refused);
  });
  ASSERT_FALSE(failed_write.has_value());
  EXPECT_EQ(failed_write.error(), refused);
  // Even after a byte was written, the target keeps its old content and no temporary file remains.
  EXPECT_EQ(contents(target), "before");
  EXPECT_EQ(entries(), 1U);

  bool called = false;
  // The open fails, so write_then_commit returns that ENOENT error without calling the writer.
  const auto failed_open = write_then_commit(OutputFile::open(path("no/such/out")), [&](ByteSink&) {
    called = true;
    return Result<void>();
  });
  ASSERT_FALSE(failed_open.has_value());
  EXPECT_EQ(*failed_open.error().io_error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace zor

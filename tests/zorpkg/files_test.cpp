/*
 * Tests read_input and write_output against real files in a fresh temporary directory that each
 * test gets and that is removed after it. Reads are checked for exact contents, empty files, I/O
 * error kinds, zero padding after the text, a file truncated while its contents are in use, and
 * size limits on endless streams. Writes are checked for full replacement, no leftover temporary
 * file, permissions taken from the umask, and nothing created when they fail.
 */
#include "files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zorpkg {
namespace {

namespace fs = std::filesystem;

// Reads a whole file under the library's default size limit.
zor::Result<InputBytes> read_whole(const std::string& path) {
  return read_input(path, zor::InputExtent::Whole, zor::DEFAULT_MAX_INPUT_BYTES);
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X's in place and creates the directory, so pattern holds the
    // real path afterwards; a null result stops the test.
    std::string pattern = (fs::temp_directory_path() / "zorpkg-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  [[nodiscard]] std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // Binary mode returns the bytes unchanged; a missing file gives an empty string.
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Counts what is in the temporary directory, so tests can show that writes leave no extra files.
  [[nodiscard]] std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
  }

  fs::path directory_;
};

TEST_F(FilesTest, ReadsRegularFilesWhole) {
  // The length is given so that the leading NUL is kept; 0xff is included to show that any bytes
  // are read back as they are.
  const std::string bytes("\x00\x01zor\xff", 6);
  std::ofstream(path("in.bin"), std::ios::binary) << bytes;
  // Flushing a fresh stream only creates the file, leaving it empty.
  std::ofstream(path("empty.bin"), std::ios::binary).flush();

  const auto input = read_whole(path("in.bin"));
  ASSERT_TRUE(input.has_value()) << input.error();
  EXPECT_EQ(input->text(), bytes);

  const auto empty = read_whole(path("empty.bin"));
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->bytes().empty());
}

TEST_F(FilesTest, ReadFailuresAreIoErrors) {
  const auto missing = read_whole(path("missing"));
  ASSERT_FALSE(missing.has_value());
  ASSERT_EQ(missing.error().kind(), zor::PackageError::Kind::Io);
  EXPECT_EQ(*missing.error().io_error(), std::errc::no_such_file_or_directory);

  const auto directory = read_whole(directory_.string());
  ASSERT_FALSE(directory.has_value());
  ASSERT_EQ(directory.error().kind(), zor::PackageError::Kind::Io);
  EXPECT_EQ(*directory.error().io_error(), std::errc::is_a_directory);
}

TEST_F(FilesTest, WritesReplaceTheTargetWholeWithUsualPermissions) {
  const auto target = path("out.bin");
  // The old content is longer, so a write that did not truncate would leave a tail after "new".
  std::ofstream(target) << "an older and longer content";
  ASSERT_TRUE(write_output(target, std::string_view("new")).has_value());
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(entries(), 1U) << "no temporary file is left behind";

  // The umask can only be read by setting it, so it is set to 0 and restored at once; for example,
  // with mask 022 the file must be 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777U, 0666U & ~mask);
}

TEST_F(FilesTest, FailedWritesLeaveNothingBehind) {
  const auto into_missing_directory = write_output(path("no/such/dir/out.bin"), std::string_view("x"));
  ASSERT_FALSE(into_missing_directory.has_value());
  EXPECT_EQ(*into_missing_directory.error().io_error(), std::errc::no_such_file_or_directory);

  // A folder in the way is refused before anything is created.
  fs::create_directory(path("taken"));
  const auto onto_directory = write_output(path("taken"), std::string_view("x"));
  ASSERT_FALSE(onto_directory.has_value());
  EXPECT_EQ(onto_directory.error().kind(), zor::PackageError::Kind::Io);
  // Only "taken" remains in the directory, and it stays empty.
  EXPECT_EQ(entries(), 1U);
  EXPECT_TRUE(fs::is_empty(path("taken")));
}

TEST_F(FilesTest, AMappedFileTruncatedWhileInUseReadsAsZerosAndIsReportedChanged) {
  // Whole pages are followed by a page of their own for the padding.
  for (const std::size_t size : {std::size_t{3 * 4096 + 5}, std::size_t{3 * 4096}}) {
    const std::string bytes(size, 'z');
    std::ofstream(path("shrinks.bin"), std::ios::binary) << bytes;
    const auto input = read_whole(path("shrinks.bin"));
    ASSERT_TRUE(input.has_value()) << input.error();
    ASSERT_TRUE(input->check_unchanged().has_value());

    fs::resize_file(path("shrinks.bin"), 4096);
    // Pages past the new end would raise SIGBUS; the guard turns them to zeros.
    const auto seen = input->text();
    EXPECT_EQ(seen.substr(0, 4096), bytes.substr(0, 4096));
    EXPECT_EQ(seen.find_first_not_of('\0', 4096), std::string_view::npos);
    // The padding after the end of the text must read as zeros too.
    EXPECT_EQ(std::string_view(seen.end(), INPUT_PADDING).find_first_not_of('\0'), std::string_view::npos);
    const auto unchanged = input->check_unchanged();
    ASSERT_FALSE(unchanged.has_value());
    EXPECT_EQ(*unchanged.error().io_error(), zor::FileError::ChangedWhileRead);
  }
}

TEST_F(FilesTest, InputsAreFollowedByReadableZeros) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // page - INPUT_PADDING lets the padding just fill the page, one more byte pushes it onto the
  // next page, page fills the page exactly, and 2*page+1 spans three pages.
  for (const std::size_t size : {std::size_t{1}, page - INPUT_PADDING, page - INPUT_PADDING + 1, page, 2 * page + 1}) {
    const std::string bytes(size, 'x');
    std::ofstream(path("in.json"), std::ios::binary) << bytes;
    const auto input = read_whole(path("in.json"));
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_EQ(input->text(), bytes);
    EXPECT_EQ(std::string_view(input->text().end(), INPUT_PADDING), std::string(INPUT_PADDING, '\0')) << size;
  }
  // Files under /proc report a size of zero, so this is read as a stream, and it must still be
  // followed by padding.
  const auto stream = read_whole("/proc/version");
  ASSERT_TRUE(stream.has_value()) << stream.error();
  EXPECT_FALSE(stream->text().empty());
  EXPECT_EQ(std::string_view(stream->text().end(), INPUT_PADDING), std::string(INPUT_PADDING, '\0'));
}

TEST_F(FilesTest, StreamsAreReadNoFurtherThanAsked) {
  // With the Message extent, only 8 bytes are taken from endless /dev/zero; with Whole, it runs
  // into the 1 MiB limit.
  const auto zero_message = read_input("/dev/zero", zor::InputExtent::Message, 1 << 20);
  ASSERT_TRUE(zero_message.has_value()) << zero_message.error();
  EXPECT_EQ(zero_message->bytes().size(), 8U);
  const auto endless = read_input("/dev/zero", zor::InputExtent::Whole, 1 << 20);
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(*endless.error().io_error(), zor::FileError::InputTooLarge);

  std::ofstream(path("big.json"), std::ios::binary) << std::string(100, ' ');
  // A 100-byte file against a limit of 99: one byte over is enough to be refused.
  const auto too_large = read_input(path("big.json"), zor::InputExtent::Whole, 99);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(*too_large.error().io_error(), zor::FileError::InputTooLarge);
}

}  // namespace
}  // namespace zorpkg

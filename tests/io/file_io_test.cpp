// Files of packages and reports: what happens to every kind of destination
// and input, including the faults a read or write can meet.
#include "io/file_input.hpp"
#include "support/full_application.hpp"
#include "support/written.hpp"

#include <zor/package/files.hpp>
#include <zor/package/model.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zor {
namespace {

namespace fs = std::filesystem;
using test_support::full_application;

// Each test runs in its own fresh temporary folder, which is removed afterwards, so tests never
// see one another's files.
class FileIoTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zor-file-io-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place. That is why name.data() is passed and
    // name is read back afterwards.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    directory_ = name;
  }
  void TearDown() override {
    // Some tests strip the owner's permissions. Restoring them first lets remove_all enter and
    // delete everything.
    fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(directory_);
  }

  static std::string content(const fs::path& file) {
    // Reads the whole file as raw bytes. A missing file yields an empty string rather than an
    // error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const fs::path& file, std::string_view text) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the caller's next step.
    std::ofstream(file, std::ios::binary) << text;
  }
  // Names in the folder, so that a left-over temporary file shows.
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      found.push_back(entry.path().filename().string());
    }
    // Sorting makes the list comparable with an expected vector regardless of the order the
    // directory returns.
    std::ranges::sort(found);
    return found;
  }

  fs::path directory_;
};

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The effective user decides which permission failures can happen at all. Root bypasses folder and
// file modes.
bool is_root() { return ::geteuid() == 0; }

// Returns an empty code when the error has no I/O cause. A comparison with an expected code then
// fails instead of dereferencing null.
std::error_code io_code(const PackageError& error) {
  return error.io_error() != nullptr ? *error.io_error() : std::error_code();
}

struct OutputCase {
  std::string name;
  // Prepares the folder and returns the name to write to.
  std::function<fs::path(const fs::path& folder)> prepare;
  // The error the write ends in, or none.
  std::error_code failure;
  // What the folder holds afterwards, checked with the written package.
  std::function<void(const fs::path& folder, const std::string& package)> check;
};

TEST_F(FileIoTest, WritesEveryKindOfDestination) {
  // The reference bytes that every successful case must leave in its destination.
  const auto package = as_text(test_support::written(full_application()));
  const std::vector<OutputCase> cases{
      {"missing file", [](const fs::path& folder) { return folder / "new.pkg"; }, {},
       [](const fs::path& folder, const std::string& written) { EXPECT_EQ(content(folder / "new.pkg"), written); }},
      {"existing file keeps its permissions",
       [](const fs::path& folder) {
         put(folder / "old.pkg", "old");
         // The mode 0640 differs from what a fresh file would get, so the check can tell that the
         // old permissions were carried over.
         fs::permissions(folder / "old.pkg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         return folder / "old.pkg";
       },
       {},
       [](const fs::path& folder, const std::string& written) {
         EXPECT_EQ(content(folder / "old.pkg"), written);
         EXPECT_EQ(fs::status(folder / "old.pkg").permissions(),
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       }},
      {"symlink",
       [](const fs::path& folder) {
         fs::create_directory(folder / "real");
         put(folder / "real" / "target.pkg", "old");
         // The link target is relative to the link's folder. The check requires that the link
         // stays a link, that the target receives the bytes, and that real/ holds only that one
         // file, with no temporary beside it.
         fs::create_symlink("real/target.pkg", folder / "link.pkg");
         return folder / "link.pkg";
       },
       {},
       [](const fs::path& folder, const std::string& written) {
         EXPECT_TRUE(fs::is_symlink(folder / "link.pkg"));
         EXPECT_EQ(content(folder / "real" / "target.pkg"), written);
         EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 1);
       }},
      {"dangling symlink",
       [](const fs::path& folder) {
         // The write must create the missing target, absent.pkg next to the link, rather than
         // replacing the link with a plain file.
         fs::create_symlink("absent.pkg", folder / "link.pkg");
         return folder / "link.pkg";
       },
       {},
       [](const fs::path& folder, const std::string& written) {
         EXPECT_TRUE(fs::is_symlink(folder / "link.pkg"));
         EXPECT_EQ(content(folder / "absent.pkg"), written);
       }},
      {"full device", [](const fs::path&) { return fs::path("/dev/full"); }, std::make_error_code(std::errc::no_space_on_device),
       [](const fs::path&, const std::string&) { EXPECT_TRUE(fs::is_character_file("/dev/full")); }},
      {"folder where nothing can be created",
       [](const fs::path& folder) {
         // Root may write into any folder whose permissions forbid it, but
         // not into /proc.
         if (is_root()) {
           return fs::path("/proc/zor-file-io.pkg");
         }
         fs::create_directory(folder / "locked");
         // Mode 0500 lets the owner list and enter the folder but not create entries in it, so the
         // write fails with EACCES.
         fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
         return folder / "locked" / "out.pkg";
       },
       is_root() ? std::make_error_code(std::errc::no_such_file_or_directory)
                 : std::make_error_code(std::errc::permission_denied),
       [](const fs::path& folder, const std::string&) {
         // Nothing may appear in /proc, and in the locked folder if it exists, after the refused
         // write.
         EXPECT_FALSE(fs::exists("/proc/zor-file-io.pkg"));
         if (fs::exists(folder / "locked")) {
           EXPECT_TRUE(fs::is_empty(folder / "locked"));
         }
       }},
      {"a folder", [](const fs::path& folder) { return folder; }, std::make_error_code(std::errc::is_a_directory),
       [](const fs::path&, const std::string&) {}},
  };
  // Each case gets a clean case/ subfolder that is removed afterwards, so a file left by one case
  // cannot satisfy the next.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path folder = directory_ / "case";
    fs::create_directory(folder);
    const auto target = test.prepare(folder);
    const auto written = full_application().write_file(target);
    if (test.failure) {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(io_code(written.error()), test.failure) << written.error();
      // The error names the path as the caller gave it, not a resolved symlink target.
      EXPECT_EQ(written.error().file(), target.string());
    } else {
      EXPECT_TRUE(written.has_value()) << written.error();
    }
    test.check(folder, package);
    // Any entry whose name starts with a dot, anywhere under the folder, fails the case.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
    // Permissions are restored before removal, because the locked cases leave folders that
    // remove_all could not enter.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    if (fs::exists(folder / "locked")) {
      fs::permissions(folder / "locked", fs::perms::owner_all);
    }
    fs::remove_all(folder);
  }
}

TEST_F(FileIoTest, AnOutputNotCommittedLeavesTheOldFileAndNoTemporary) {
  const auto file = directory_ / "kept.pkg";
  put(file, "the old bytes");
  {
    // Opening writes into a temporary file beside the target. The old file stays in place until a
    // commit.
    auto output = OutputFile::open(file);
    ASSERT_TRUE(output.has_value()) << output.error();
    // 1 << 20 is 1 MiB of 0x5a, written but never committed.
    const std::vector<std::uint8_t> half(1 << 20, 0x5a);
    ASSERT_TRUE(output->write(half).has_value());
    EXPECT_EQ(names().size(), 2U);  // the temporary file beside the old one
  }  // a writer that failed here drops its output
  EXPECT_EQ(content(file), "the old bytes");
  EXPECT_EQ(names(), std::vector<std::string>{"kept.pkg"});
}

TEST_F(FileIoTest, PendingOutputsAreRemovedOnRequest) {
  // Opening alone already creates the pending temporary file, which is the one entry seen next.
  auto output = OutputFile::open(directory_ / "out.pkg");
  ASSERT_TRUE(output.has_value()) << output.error();
  EXPECT_EQ(names().size(), 1U);
  remove_pending_output_files();  // what a signal handler does
  // The pending file is deleted and out.pkg is never created, so the folder ends up empty.
  EXPECT_TRUE(names().empty());
}

TEST_F(FileIoTest, WritesADeviceNodeInPlace) {
  if (!is_root()) {
    GTEST_SKIP() << "making a character device needs root";
  }
  const auto node = directory_ / "null";
  // makedev(1, 3) are the numbers of the Linux null device. The write must go into the node
  // itself, leaving it a character device with no temporary file beside it.
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  const auto written = full_application().write_file(node);
  EXPECT_TRUE(written.has_value()) << written.error();
  EXPECT_TRUE(fs::is_character_file(node));
  EXPECT_EQ(names(), std::vector<std::string>{"null"});
}

TEST_F(FileIoTest, WritesAndReadsThroughAFifo) {
  const auto fifo = directory_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The result starts as an error, so a reader that never assigns it fails the test rather than
  // passing.
  Result<Application> read = std::unexpected(PackageError::invalid("not read"));
  // Opening a FIFO blocks until both ends are open, so the reader must run on its own thread while
  // this one writes.
  std::thread reader([&] { read = Application::read_file(fifo); });
  const auto written = full_application().write_file(fifo);
  reader.join();
  EXPECT_TRUE(written.has_value()) << written.error();
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, full_application());
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(FileIoTest, ReadsTheMessageOnlyFromEndlessAndSizelessInputs) {
  // Eight zero bytes frame an empty message, which has no root.
  const auto zero = Application::read_file("/dev/zero");
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().kind(), PackageError::Kind::Capnp) << zero.error();

  // Whole reads /dev/zero until the 1 MiB limit and then fails with InputTooLarge. Prefix stops
  // after exactly the 1000 bytes it was asked for.
  const auto endless = read_path("/dev/zero", InputExtent::Whole, 1 << 20);
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(io_code(endless.error()), FileError::InputTooLarge);
  const auto prefix = read_path("/dev/zero", InputExtent::Prefix, 1000);
  ASSERT_TRUE(prefix.has_value()) << prefix.error();
  EXPECT_EQ(prefix->size(), 1000U);

  // /proc files report a size of zero yet have content, so Whole must read to the end rather than
  // trust the size.
  const auto proc = read_path("/proc/self/status", InputExtent::Whole);
  ASSERT_TRUE(proc.has_value()) << proc.error();
  EXPECT_TRUE(as_text(*proc).starts_with("Name:"));
}

TEST_F(FileIoTest, RefusesAMessageDeclaredBeyondTheLimit) {
  const auto file = directory_ / "big.pkg";
  const auto package = as_text(test_support::written(full_application()));
  put(file, package);
  // The limit is inclusive: one byte under the package's size is refused with MessageTooLarge, and
  // exactly its size is accepted.
  const auto refused = Application::read_file(file, package.size() - 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(io_code(refused.error()), FileError::MessageTooLarge);
  EXPECT_TRUE(Application::read_file(file, package.size()).has_value());
}

TEST_F(FileIoTest, EachUnreadableInputHasItsOwnError) {
  put(directory_ / "secret.pkg", "x");
  // With no permissions the file cannot be opened by anyone but root. That case is skipped under
  // root.
  fs::permissions(directory_ / "secret.pkg", fs::perms::none);
  const std::vector<std::pair<fs::path, std::errc>> cases{
      {directory_ / "absent.pkg", std::errc::no_such_file_or_directory},
      {directory_, std::errc::is_a_directory},
      {directory_ / "secret.pkg", std::errc::permission_denied},
  };
  for (const auto& [path, error] : cases) {
    if (error == std::errc::permission_denied && is_root()) {
      continue;  // root reads any file
    }
    const auto read = ProfileReport::read_file(path);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(io_code(read.error()), std::make_error_code(error)) << path;
    EXPECT_EQ(read.error().file(), path.string());
    // Every such error formats as the path, then ": ", then its description.
    EXPECT_EQ(read.error().message(), path.string() + ": " + read.error().description());
  }
  // A file that opens but holds no report is named as well.
  put(directory_ / "garbage.rep", "not a report at all");
  const auto garbage = ProfileReport::read_file(directory_ / "garbage.rep");
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().file(), (directory_ / "garbage.rep").string());
}

TEST_F(FileIoTest, AFileTruncatedWhileReadIsReportedAsChanged) {
  const auto file = directory_ / "shrinking.pkg";
  ASSERT_TRUE(full_application().write_file(file).has_value());
  // The descriptor is read-only; its name in /proc opens the same file.
  regular_file_opened_hook = [](int fd) {
    ASSERT_EQ(::truncate(("/proc/self/fd/" + std::to_string(fd)).c_str(), 100), 0);
  };
  const auto read = Application::read_file(file);
  const auto whole = read_path(file, InputExtent::Whole);
  // The hook is cleared before any ASSERT, because an early return would otherwise leave it set
  // for later tests.
  regular_file_opened_hook = nullptr;
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(io_code(read.error()), FileError::ChangedWhileRead);
  // The description text is fixed, so a change to the wording fails here.
  EXPECT_EQ(read.error().description(), "i/o: changed while it was read");
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(io_code(whole.error()), FileError::ChangedWhileRead);
}

// A report written and read back must compare equal to the original.
TEST_F(FileIoTest, ReportsRoundTripThroughFiles) {
  const auto file = directory_ / "report.bin";
  const auto report = test_support::full_profile_report();
  ASSERT_TRUE(report.write_file(file).has_value());
  const auto read = ProfileReport::read_file(file);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, report);
}

}  // namespace
}  // namespace zor

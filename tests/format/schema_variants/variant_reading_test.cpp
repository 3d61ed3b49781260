// Files of older and newer writers, through every reader of the library:
// each reads as the same records written by our own writer, with defaults
// for what an older writer did not store and a newer writer's own fields
// passed over.
#include "variant_writers.hpp"

#include "support/written.hpp"

#include "application.capnp.h"
#include "newer_package.capnp.h"
#include "newer_report.capnp.h"
#include "older_package.capnp.h"
#include "older_report.capnp.h"
#include "profile.capnp.h"

#include <zor/package/debug_text.hpp>
#include <zor/package/mapped_file.hpp>
#include <zor/package/package_view.hpp>

#include <capnp/schema.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zor {
namespace {

namespace fs = std::filesystem;
using test_support::as_read;
using test_support::Generation;
using test_support::GENERATIONS;
using test_support::generation_name;
using test_support::written_by;

using Bytes = std::span<const std::uint8_t>;

// A file holding `bytes`, removed with the object.
class ScratchFile {
 public:
  ScratchFile(std::string_view name, Bytes bytes)
      : path_(fs::temp_directory_path() / ("zor-variant-" + std::to_string(::getpid()) + "-" + std::string(name))) {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() { fs::remove(path_); }

  [[nodiscard]] const fs::path& path() const noexcept { return path_; }

 private:
  fs::path path_;
};

// `bytes` one byte past a word boundary, where no reader may read words in
// place.
template <class Read>
auto read_unaligned(Bytes bytes, Read read) {
  std::vector<std::uint8_t> shifted(bytes.size() + 1);
  std::ranges::copy(bytes, shifted.begin() + 1);
  return read(Bytes(shifted).subspan(1));
}

template <class Record>
struct Reader {
  std::string name;
  std::function<Result<Record>(Bytes, const fs::path&)> read;
};

Result<Application> materialised(const Result<PackageView>& view) {
  if (!view) {
    return std::unexpected(view.error());
  }
  return view->materialise();
}

const std::vector<Reader<Application>>& package_readers() {
  static const std::vector<Reader<Application>> readers{
      {"Application::decode", [](Bytes bytes, const fs::path&) { return Application::decode(bytes); }},
      {"Application::read", [](Bytes bytes, const fs::path&) { return Application::read(bytes); }},
      {"Application::read_file", [](Bytes, const fs::path& file) { return Application::read_file(file); }},
      {"PackageView::open", [](Bytes bytes, const fs::path&) { return materialised(PackageView::open(bytes)); }},
      {"PackageView::read", [](Bytes bytes, const fs::path&) { return materialised(PackageView::read(bytes)); }},
      {"PackageView::open unaligned",
       [](Bytes bytes, const fs::path&) {
         return read_unaligned(bytes, [](Bytes shifted) { return materialised(PackageView::open(shifted)); });
       }},
      {"PackageFile::open",
       [](Bytes, const fs::path& file) -> Result<Application> {
         auto opened = PackageFile::open(file);
         if (!opened) {
           return std::unexpected(opened.error());
         }
         if (auto valid = opened->view().validate(); !valid) {
           return std::unexpected(valid.error());
         }
         return opened->view().materialise();
       }},
  };
  return readers;
}

const std::vector<Reader<ProfileReport>>& report_readers() {
  static const std::vector<Reader<ProfileReport>> readers{
      {"ProfileReport::read", [](Bytes bytes, const fs::path&) { return ProfileReport::read(bytes); }},
      {"ProfileReport::read_file", [](Bytes, const fs::path& file) { return ProfileReport::read_file(file); }},
      {"ProfileReport::read unaligned",
       [](Bytes bytes, const fs::path&) {
         return read_unaligned(bytes, [](Bytes shifted) { return ProfileReport::read(shifted); });
       }},
  };
  return readers;
}

// Every reader reads what a writer of each generation wrote of `sample` as
// our writer's file of what that generation stores of it.
template <class Record>
void expect_every_reader_reads(const Record& sample, const std::vector<Reader<Record>>& readers) {
  for (const auto generation : GENERATIONS) {
    const auto expected = as_read(generation, sample);
    const auto ours = test_support::written(expected);
    const auto theirs = written_by(generation, sample);
    ASSERT_NE(theirs, ours) << generation_name(generation);
    const ScratchFile file(generation_name(generation), theirs);
    for (const auto& reader : readers) {
      SCOPED_TRACE(std::string(generation_name(generation)) + " writer, " + reader.name);
      const auto read = reader.read(theirs, file.path());
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, expected);
      EXPECT_EQ(test_support::written(*read), ours);
    }
  }
}

TEST(WriterGenerations, PackagesReadThroughEveryReader) {
  expect_every_reader_reads(test_support::variant_sample_package(), package_readers());
}

TEST(WriterGenerations, ReportsReadThroughEveryReader) {
  expect_every_reader_reads(test_support::variant_sample_report(), report_readers());
}

// The schemas of the writers are what the message format lets other
// versions be: an older structure is a prefix of today's by ordinal, a newer
// one extends it, and each field they share has today's name, type, place
// and default, down through the structures its fields hold; a newer list of
// numbers may have grown into a list of records whose first field is that
// number. Should today's schema gain a field, this names the variant that
// no longer fits.
std::string described(const capnp::Type& type) {
  switch (type.which()) {
    case capnp::schema::Type::LIST:
      return "List(" + described(type.asList().getElementType()) + ")";
    case capnp::schema::Type::STRUCT:
      return "struct";
    default:
      return std::to_string(static_cast<int>(type.which()));
  }
}

bool grown_from_numbers(const capnp::Type& theirs, const capnp::Type& ours) {
  if (!theirs.isList() || !ours.isList() || !theirs.asList().getElementType().isStruct()) {
    return false;
  }
  const auto fields = theirs.asList().getElementType().asStruct().getFields();
  const auto number = ours.asList().getElementType();
  return number.isUInt32() && fields.size() > 0 && fields[0].getType().isUInt32() &&
         fields[0].getProto().getSlot().getOffset() == 0;
}

std::string default_of(capnp::schema::Field::Reader field) {
  return field.getSlot().getDefaultValue().toString().flatten().cStr();
}

void expect_evolution_of(capnp::StructSchema variant, capnp::StructSchema today, Generation generation) {
  SCOPED_TRACE(std::string(generation_name(generation)) + " " + variant.getShortDisplayName().cStr());
  const auto variant_fields = variant.getFields();
  const auto today_fields = today.getFields();
  const bool older = generation == Generation::Older;
  const auto shared = std::min(variant_fields.size(), today_fields.size());
  EXPECT_EQ(shared, older ? variant_fields.size() : today_fields.size());
  for (unsigned index = 0; index < shared; ++index) {
    const auto ours = today_fields[index].getProto();
    const auto theirs = variant_fields[index].getProto();
    SCOPED_TRACE(ours.getName().cStr());
    ASSERT_TRUE(ours.isSlot() && theirs.isSlot());
    EXPECT_EQ(std::string_view(theirs.getName().cStr()), std::string_view(ours.getName().cStr()));
    EXPECT_EQ(theirs.getOrdinal().getExplicit(), ours.getOrdinal().getExplicit());
    EXPECT_EQ(theirs.getSlot().getOffset(), ours.getSlot().getOffset());
    EXPECT_EQ(default_of(theirs), default_of(ours));
    auto our_type = today_fields[index].getType();
    auto their_type = variant_fields[index].getType();
    if (!older && grown_from_numbers(their_type, our_type)) {
      continue;
    }
    ASSERT_EQ(described(their_type), described(our_type));
    while (our_type.isList()) {
      our_type = our_type.asList().getElementType();
      their_type = their_type.asList().getElementType();
    }
    if (our_type.isStruct()) {
      expect_evolution_of(their_type.asStruct(), our_type.asStruct(), generation);
    }
  }
}

TEST(WriterGenerations, VariantSchemasAreLegalEvolutionsOfOurs) {
  const auto package = capnp::Schema::from<schema::Application>();
  const auto report = capnp::Schema::from<schema::Profile>();
  expect_evolution_of(capnp::Schema::from<older_schema::Application>(), package, Generation::Older);
  expect_evolution_of(capnp::Schema::from<older_schema::Profile>(), report, Generation::Older);
  expect_evolution_of(capnp::Schema::from<newer_schema::Application>(), package, Generation::Newer);
  expect_evolution_of(capnp::Schema::from<newer_schema::Profile>(), report, Generation::Newer);
}

}  // namespace
}  // namespace zor

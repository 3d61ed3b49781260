/*
 * Pins down how each kind of PackageError is built and what its accessors, debug text, description
 * and printed message look like. It also covers how location, detail and file name are attached,
 * and how forward_error passes an error on. The description is kept free of location, detail and
 * file, which appear only in their own accessors or, for the file, as a prefix when printed. All
 * of them take part in equality.
 */
#include <zor/package/error.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

namespace zor {
namespace {

// A nothrow move lets std::expected move errors without risking a throw. There is no
// default-constructed error, so one is never built without a payload.
static_assert(std::is_nothrow_move_constructible_v<PackageError>);
static_assert(std::is_copy_constructible_v<PackageError> && std::is_copy_assignable_v<PackageError>);
static_assert(!std::is_default_constructible_v<PackageError>);
static_assert(std::equality_comparable<PackageError>);

TEST(PackageError, InvalidDebugTextAndDescription) {
  const auto error = PackageError::invalid("application has no tiles");
  EXPECT_EQ(error.kind(), PackageError::Kind::Invalid);
  ASSERT_NE(error.invalid_message(), nullptr);
  EXPECT_EQ(*error.invalid_message(), "application has no tiles");
  EXPECT_EQ(error.debug_text(), "Invalid(\"application has no tiles\")");
  EXPECT_EQ(error.description(), "application has no tiles");
  EXPECT_EQ(fmt::format("{}", error), "application has no tiles");
  std::ostringstream streamed;
  streamed << error;
  EXPECT_EQ(streamed.str(), "application has no tiles");
  // Accessors for other kinds give null rather than throwing.
  EXPECT_EQ(error.capnp(), nullptr);
  EXPECT_EQ(error.utf8(), nullptr);
}

TEST(PackageError, LowerLayerErrorsConvertImplicitlyAndKeepTheirPayload) {
  // CapnpError converts implicitly to PackageError, so it can go straight into
  // std::unexpected<PackageError>.
  const Result<int> capnp =
      std::unexpected<PackageError>(CapnpError{.type = CapnpErrorType::Failed, .description = "message ends early"});
  ASSERT_EQ(capnp.error().kind(), PackageError::Kind::Capnp);
  EXPECT_EQ(capnp.error().capnp()->description, "message ends early");
  EXPECT_EQ(capnp.error().description(), "capnp: message ends early");
  EXPECT_EQ(capnp.error().debug_text(), "Capnp(Exception { type: failed, description: \"message ends early\" })");

  const PackageError utf8 = Utf8Error{.valid_up_to = 3, .error_len = 1};
  ASSERT_EQ(utf8.kind(), PackageError::Kind::Utf8);
  EXPECT_EQ(*utf8.utf8(), (Utf8Error{.valid_up_to = 3, .error_len = 1}));
  EXPECT_EQ(utf8.debug_text(), "Utf8(Utf8Error { valid_up_to: 3, error_len: 1 })");
  EXPECT_EQ(utf8.description(), "utf-8: invalid sequence of 1 bytes after 3 valid bytes");

  // An error_len of nullopt marks a sequence cut off at the end of input rather than an invalid
  // one.
  const PackageError truncated = Utf8Error{.valid_up_to = 2, .error_len = std::nullopt};
  EXPECT_EQ(truncated.debug_text(), "Utf8(Utf8Error { valid_up_to: 2, error_len: none })");
  EXPECT_EQ(truncated.description(), "utf-8: incomplete sequence at the end after 2 valid bytes");

  const PackageError schema_enum = SchemaEnumError{.value = 4};
  ASSERT_EQ(schema_enum.kind(), PackageError::Kind::SchemaEnum);
  EXPECT_EQ(schema_enum.schema_enum()->value, 4);
  EXPECT_EQ(schema_enum.debug_text(), "SchemaEnum(4)");
  EXPECT_EQ(schema_enum.description(), "schema enum: value 4 is not in the schema");
}

TEST(PackageError, Io) {
  const auto error = PackageError::io(std::make_error_code(std::errc::no_such_file_or_directory));
  ASSERT_EQ(error.kind(), PackageError::Kind::Io);
  EXPECT_EQ(*error.io_error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(error.description(), "i/o: No such file or directory");
  // Debug text shows the error category and numeric code, followed by the quoted message.
  EXPECT_EQ(error.debug_text(), "Io(generic:2 \"No such file or directory\")");
}

TEST(PackageError, DebugTextEscapesWhatItQuotes) {
  // Quotes and newlines inside the quoted message are escaped in debug text; the raw string
  // literal keeps the expected value readable.
  EXPECT_EQ(PackageError::invalid("binding \"a\nb\" slice is too large").debug_text(),
            R"(Invalid("binding \"a\nb\" slice is too large"))");
}

TEST(PackageError, LocationAndDetailStandBesideTheDescription) {
  // at appends a path below the current location and within puts one above it, so /segments/0
  // inside /tiles/2 gives /tiles/2/segments/0.
  const auto error = PackageError::invalid("duplicate physical tile 3")
                         .at("/segments/0")
                         .within("/tiles/2")
                         .with_detail("/tiles/0 has the same physical_tile");
  EXPECT_EQ(error.location(), "/tiles/2/segments/0");
  EXPECT_EQ(error.detail(), "/tiles/0 has the same physical_tile");
  EXPECT_EQ(error.description(), "duplicate physical tile 3");
  // Neither location nor detail shows in the description or the debug text.
  EXPECT_EQ(error.debug_text(), R"(Invalid("duplicate physical tile 3"))");

  // Copies are equal; payload, location and detail all take part.
  const PackageError copy = error;
  EXPECT_EQ(copy, error);
  EXPECT_NE(PackageError(error).at("/tiles/1"), error);
  // An empty detail differs from a set one, so a detail of any value affects equality.
  EXPECT_NE(PackageError(error).with_detail(""), error);
  EXPECT_NE(PackageError::invalid("duplicate physical tile 3"), PackageError::invalid("duplicate physical tile 4"));
  EXPECT_NE(PackageError(SchemaEnumError{.value = 3}), PackageError(Utf8Error{.valid_up_to = 3}));
}

// The file an error names comes before its description wherever it is
// printed, and nowhere else: the description stays what callers compare.
TEST(PackageError, AFileNamedComesBeforeTheDescriptionWhenPrinted) {
  const PackageError io = PackageError::io(std::make_error_code(std::errc::no_such_file_or_directory));
  const struct {
    PackageError error;
    std::string file;
    std::string printed;
  } cases[] = {
      {PackageError::invalid("unknown tile 9"), "", "unknown tile 9"},
      {PackageError::invalid("unknown tile 9").in_file("a.pkg"), "a.pkg", "a.pkg: unknown tile 9"},
      {PackageError(io).in_file("<stdin>"), "<stdin>", "<stdin>: " + io.description()},
      // A later name replaces the earlier one; location and detail stay.
      {PackageError::invalid("bad").at("/tiles/0").with_detail("d").in_file("a").in_file("b"), "b", "b: bad"},
      {PackageError(Utf8Error{.valid_up_to = 1}).in_file("x: y"), "x: y",
       "x: y: utf-8: incomplete sequence at the end after 1 valid bytes"},
  };
  // Each case checks the file accessor, and that message(), fmt and operator<< all print the same
  // text.
  for (const auto& [error, file, printed] : cases) {
    EXPECT_EQ(error.file(), file) << printed;
    EXPECT_EQ(error.message(), printed);
    EXPECT_EQ(fmt::format("{}", error), printed);
    std::ostringstream out;
    out << error;
    EXPECT_EQ(out.str(), printed);
    // Setting an empty file name leaves the description unchanged, which shows the file never
    // enters it.
    EXPECT_EQ(error.description(), PackageError(error).in_file("").description()) << printed;
  }
  const auto located = PackageError::invalid("bad").at("/tiles/0").with_detail("d").in_file("b");
  EXPECT_EQ(located.location(), "/tiles/0");
  EXPECT_EQ(located.detail(), "d");
  EXPECT_NE(PackageError(io).in_file("a.pkg"), io) << "the file takes part in equality";
}

// The error reaches the caller unchanged under another value type: copied
// from an lvalue, which keeps it, and moved out of an rvalue, which a
// move-only error needs.
TEST(ForwardError, PassesTheErrorOnUnderAnotherValueType) {
  // forward_error changes only the value type; the location set on the error is carried over too,
  // since equality covers it.
  const Result<int> failed = std::unexpected(PackageError::invalid("application has no tiles").at("/tiles"));
  const Result<std::string> copied = forward_error(failed);
  EXPECT_EQ(copied.error(), failed.error());

  Result<int> owned = failed;
  const Result<void> moved = forward_error(std::move(owned));
  EXPECT_EQ(moved.error(), failed.error());

  // A move-only error type works when the expected is passed as an rvalue.
  std::expected<int, std::unique_ptr<int>> unique = std::unexpected(std::make_unique<int>(7));
  const std::expected<std::string, std::unique_ptr<int>> passed = forward_error(std::move(unique));
  ASSERT_NE(passed.error(), nullptr);
  EXPECT_EQ(*passed.error(), 7);
}

}  // namespace
}  // namespace zor

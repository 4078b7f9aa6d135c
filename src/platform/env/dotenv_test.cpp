/*
 * Checks the .env parser on its own and then the loader's effect on the process environment.
 * Parsing runs from two case tables, one giving the expected variables and one the exact error
 * message, so new syntax cases usually need only a table row. The loader tests write a real file
 * into a temporary directory, load it and look the names up again. The environment is shared by
 * the whole process, so those tests name their variables up front in a guard that unsets them
 * before and after.
 */
#include "env/dotenv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "env/getenv.hpp"

namespace env {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---- Parsing ---------------------------------------------------------------

struct ParseCase {
  // Doubles as the suffix of the generated test's name, so it must be unique within its table and
  // hold only letters, digits and underscores.
  std::string label;
  std::string input;
  std::vector<Variable> want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Without it a failure would print the parameter in a far less readable form.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.label;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Each row goes through the full parse, including line-ending conversion. In "A=a #b\t#c", for
// example, the comment search runs from the end, stops at the "#" after the tab, and trimming
// leaves "a #b".
TEST_P(ParseTest, GivesVariablesInFileOrder) {
  const auto result = ParseDotEnv(GetParam().input);
  // Fatal, because the comparison below reads a value that exists only on success.
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // Compares names, values and order at once; a name assigned twice must appear twice, as in the
  // row that expects A as "1" and then "1.2".
  EXPECT_EQ(*result, GetParam().want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Statements, ParseTest, ::testing::Values(
    ParseCase{"EmptyInput", "", {}},
    ParseCase{"ExportPrefix", "export A=1\nexport\t \tB=2", {{"A", "1"}, {"B", "2"}}},
    ParseCase{"ExportAsName", "export=1\nexporter=2", {{"export", "1"}, {"exporter", "2"}}},
    ParseCase{"ColonSeparator", "A: 1\nB:2\nC=x:y", {{"A", "1"}, {"B", "2"}, {"C", "x:y"}}},
    ParseCase{"BlanksAroundNameAndValue", " \tA \t= \t in  side \t ", {{"A", "in  side"}}},
    ParseCase{"EmptyValues", "A=\nB=  \nC=''\nD=\"\"", {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}}},
    ParseCase{"NamesWithDots", "app.port=80\nA.b_9=x", {{"app.port", "80"}, {"A.b_9", "x"}}},
    ParseCase{"CrLfLineEnds", "A=1\r\nB='x'\r\nC=\"y\r\nz\"\r\nD=a\rb\r\n",
              {{"A", "1"}, {"B", "x"}, {"C", "y\nz"}, {"D", "a\rb"}}},
    ParseCase{"CommentAndBlankLines", "# c\n   # indented\n\n \t \nA=1\n#B=2", {{"A", "1"}}},
    ParseCase{"CommentAfterBlank", "A=1 # note\nB=2\t#note", {{"A", "1"}, {"B", "2"}}},
    ParseCase{"HashWithoutBlankIsValue", "A=a#b\nB=#x\nC =#y", {{"A", "a#b"}, {"B", "#x"}, {"C", "#y"}}},
    ParseCase{"LastBlankHashStartsComment", "A=a #b\t#c", {{"A", "a #b"}}},
    ParseCase{"OnlyComment", "A= # nothing", {{"A", ""}}},
    ParseCase{"SingleQuotesAreLiteral", "B=1\nA='  x\\n $B ${B} \\\" # y  '",
              {{"B", "1"}, {"A", "  x\\n $B ${B} \\\" # y  "}}},
    ParseCase{"EscapedSingleQuoteDoesNotClose", "A='it\\'s'", {{"A", "it\\'s"}}},
    ParseCase{"DoubleQuoteEscapes", "A=\"l1\\nl2\\rx\\\"q\\\\b\\tz\\'\"", {{"A", "l1\nl2\rx\"q\\btz'"}}},
    ParseCase{"CommentAfterQuotes", "A=\"v\" # c\nB=\"w\"#c\nC='x'   ", {{"A", "v"}, {"B", "w"}, {"C", "x"}}},
    ParseCase{"MultiLineDoubleQuotes", "A=\"one\n  two\n\"\nB=2", {{"A", "one\n  two\n"}, {"B", "2"}}},
    ParseCase{"MultiLineSingleQuotes", "A='x\n#no comment\nB=3'", {{"A", "x\n#no comment\nB=3"}}},
    ParseCase{"References", "A=1\nB=$A-${A}\nC=\"<$A ${B}>\"", {{"A", "1"}, {"B", "1-1"}, {"C", "<1 1-1>"}}},
    ParseCase{"ReferenceToLaterOrUnknownIsEmpty", "A=[$B${C}]\nB=2\nD=$D",
              {{"A", "[]"}, {"B", "2"}, {"D", ""}}},
    ParseCase{"ReferenceSeesLatestEarlierValue", "A=1\nA=$A.2\nB=$A", {{"A", "1"}, {"A", "1.2"}, {"B", "1.2"}}},
    ParseCase{"ReferenceValueKeepsItsBlanks", "A=' x '\nB=$A", {{"A", " x "}, {"B", " x "}}},
    ParseCase{"ReferenceNameIsCapitalsDigitsUnderscore", "a=1\nA_1=x\nB=$a ${a} $A_1!",
              {{"a", "1"}, {"A_1", "x"}, {"B", "$a ${a} x!"}}},
    ParseCase{"DollarWithoutNameStays", "A=$ 5 $\nB=\"${}\"\nC=${A", {{"A", "$ 5 $"}, {"B", "${}"}, {"C", "${A"}}},
    ParseCase{"BackslashDollarIsLiteral", "A=1\nB=\\$A\nC=\"\\$A \\${A}\"", {{"A", "1"}, {"B", "$A"}, {"C", "$A ${A}"}}},
    ParseCase{"EscapedBackslashBeforeReference", "A=1\nB=\"\\\\$A\"", {{"A", "1"}, {"B", "\\1"}}},
    ParseCase{"UnquotedBackslashesAreLiteral", "A=a\\nb\\\\c\\", {{"A", "a\\nb\\\\c\\"}}}),
    [](const auto& info) { return info.param.label; });
// clang-format on

struct ParseErrorCase {
  std::string label;
  std::string input;
  // The complete message, not a fragment. Text shown through base::Quote appears escaped here,
  // while an unterminated value is reported raw, with its inner line feeds kept and its trailing
  // ones dropped.
  std::string message;
};

void PrintTo(const ParseErrorCase& c, std::ostream* out) {
  *out << c.label;
}

class ParseErrorTest : public ::testing::TestWithParam<ParseErrorCase> {};

// The quoted statement starts at its first non-blank character and runs to the end of the line
// with the problem, so "  export FO$O=2 " loses its leading blanks but keeps the trailing one.
// When a quoted value spans lines, the excerpt does too, as in the row with "z" after the closing
// quote.
TEST_P(ParseErrorTest, ReportsTheFirstMalformedStatement) {
  const auto result = ParseDotEnv(GetParam().input);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), GetParam().message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Malformed, ParseErrorTest, ::testing::Values(
    ParseErrorCase{"BadNameCharacter", "A-B=1",
                   R"(unexpected character "-" in variable name near "A-B=1")"},
    ParseErrorCase{"NearTextIsTheStatementLine", "OK=1\n  export FO$O=2 \nX=3",
                   R"(unexpected character "$" in variable name near "export FO$O=2 ")"},
    ParseErrorCase{"QuoteInName", "A\"B=1",
                   R"(unexpected character "\"" in variable name near "A\"B=1")"},
    ParseErrorCase{"BlankInsideName", "A B=1",
                   R"(unexpected character "B" in variable name near "A B=1")"},
    ParseErrorCase{"MissingName", "=1",
                   R"(unexpected character "=" in variable name near "=1")"},
    ParseErrorCase{"ControlCharacter", "A\x01=\t1",
                   R"(unexpected character "\x01" in variable name near "A\x01=\t1")"},
    ParseErrorCase{"LoneCarriageReturn", "A\r=1",
                   R"(unexpected character "\r" in variable name near "A\r=1")"},
    ParseErrorCase{"NonAsciiLetter", "\xc3\x84=1",
                   "unexpected character \"\xc3\x84\" in variable name near \"\xc3\x84=1\""},
    ParseErrorCase{"InvisibleCharacter", "A\xe2\x80\x8b=1",
                   R"(unexpected character "\u200b" in variable name near "A\u200b=1")"},
    ParseErrorCase{"InvalidUtf8", "\xff=1",
                   R"(unexpected character "\xff" in variable name near "\xff=1")"},
    ParseErrorCase{"MissingSeparator", "A=1\nB \n",
                   R"(missing "=" or ":" after variable name near "B ")"},
    ParseErrorCase{"ExportWithoutAssignment", "export A",
                   R"(missing "=" or ":" after variable name near "export A")"},
    ParseErrorCase{"UnterminatedDoubleQuote", "A=\"abc\nB=2\n",
                   "unterminated quoted value \"abc\nB=2"},
    ParseErrorCase{"UnterminatedSingleQuote", "A='x", "unterminated quoted value 'x"},
    ParseErrorCase{"EscapedClosingQuote", "A=\"x\\\"", "unterminated quoted value \"x\\\""},
    ParseErrorCase{"TextAfterClosingQuote", "A=\"x\ny\" z",
                   R"(unexpected character "z" after quoted value near "A=\"x\ny\" z")"}),
    [](const auto& info) { return info.param.label; });
// clang-format on

// ---- The process environment -------------------------------------------------

// Unsets the given variables on entry and exit so each test starts and leaves
// the process environment clean.
class ScopedUnset {
 public:
  // Unsetting on entry drops values inherited from the shell, so a test that wants a variable
  // present must set it after creating the guard.
  explicit ScopedUnset(std::vector<std::string> names) : names_(std::move(names)) { UnsetAll(); }
  // A copy would unset the names when it was destroyed, possibly while the test still relied on
  // them.
  ScopedUnset(const ScopedUnset&) = delete;
  ScopedUnset& operator=(const ScopedUnset&) = delete;
  ~ScopedUnset() { UnsetAll(); }

 private:
  // Unsetting a name that is not set succeeds, so this also works after a load that set nothing.
  void UnsetAll() const {
    for (const std::string& name : names_) ::unsetenv(name.c_str());
  }

  const std::vector<std::string> names_;
};

// Keeps unset (nullopt) apart from set but empty, a difference the loader depends on. The value is
// copied because a later change to the environment may invalidate the pointer from getenv.
std::optional<std::string> Lookup(const std::string& name) {
  const char* const value = std::getenv(name.c_str());
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

struct GetEnvCase {
  std::string label;
  std::optional<std::string> value;  // nullopt: unset
  std::string want;
};

// An empty value counts as missing, but one made only of blanks is returned unchanged.
TEST(GetEnvTest, FallsBackOnlyWhenUnsetOrEmpty) {
  const std::string name = "DOTENV_TEST_GETENV";
  const std::vector<GetEnvCase> cases = {
      {"unset", std::nullopt, "fallback"},
      {"empty", "", "fallback"},
      {"blanks", "  ", "  "},
      {"set", " v a l ", " v a l "},
  };
  const ScopedUnset guard({name});
  for (const GetEnvCase& c : cases) {
    SCOPED_TRACE(c.label);
    ::unsetenv(name.c_str());
    // The name was cleared just before, so a case without a value really runs unset, whatever the
    // previous case left behind.
    if (c.value) ::setenv(name.c_str(), c.value->c_str(), 1);
    EXPECT_EQ(getEnv(name, "fallback"), c.want);
  }
}

// A directory of its own under the system temporary directory, removed with
// everything in it when the test ends.
class TempDir {
 public:
  // Name() is static, so it can be called here while the object is still being built.
  TempDir() : path_(std::filesystem::temp_directory_path() / Name()) {
    // Clears what an interrupted run with the same process id and test name may have left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The overload taking an error code reports failure without throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    // Binary mode keeps line endings and NUL bytes exactly as given. The temporary stream is
    // closed at the end of this statement, so the content is on file before the path is returned,
    // and writing the same name again replaces the old content.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  // The process id separates test programs running at the same time, and the test name separates
  // tests within one. There is no current test outside a running one, so a TempDir must be created
  // inside a test.
  static std::string Name() {
    const auto* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    return "dotenv_test_" + std::to_string(::getpid()) + "_" + test->name();
  }

  const std::filesystem::path path_;
};

TEST(LoadDotEnvTest, MissingFileIsAnError) {
  const TempDir dir;
  const auto result = LoadDotEnv(dir.path() / ".env");
  ASSERT_FALSE(result.has_value());
  // Only the start is compared, since the reason that follows is worded by the system.
  EXPECT_THAT(result.error().message(), StartsWith("open " + (dir.path() / ".env").string()));
}

TEST(LoadDotEnvTest, UnreadableFileIsAnError) {
  const TempDir dir;
  // Passes the directory itself: on Linux it opens for reading but read() then fails, which
  // reaches the read error without depending on file permissions that root would bypass.
  const auto result = LoadDotEnv(dir.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().message(), StartsWith("read " + dir.path().string()));
}

// Valid assignments stand on both sides of the bad line. The one before it shows that nothing is
// applied until the whole text has parsed.
TEST(LoadDotEnvTest, MalformedFileSetsNothing) {
  const std::string good_before = "DOTENV_TEST_MALFORMED_BEFORE";
  const std::string good_after = "DOTENV_TEST_MALFORMED_AFTER";
  // One line for each kind of failure: a bad name character, a missing separator and an
  // unterminated quote. The open quote also swallows the assignment after it, as no closing quote
  // follows.
  const std::vector<std::string> bad_lines = {
      "DOTENV_TEST_MALFORMED-BAD=1",
      "DOTENV_TEST_MALFORMED_NO_SEPARATOR",
      "DOTENV_TEST_MALFORMED_QUOTE=\"open",
  };
  const ScopedUnset guard({good_before, good_after});
  const TempDir dir;
  for (const std::string& bad_line : bad_lines) {
    SCOPED_TRACE(bad_line);
    const auto file =
        dir.Write(".env", good_before + "=1\n" + bad_line + "\n" + good_after + "=2\n");
    const auto result = LoadDotEnv(file);
    ASSERT_FALSE(result.has_value());
    // Parse errors do not know their file, so the loader puts the path in front.
    EXPECT_THAT(result.error().message(), StartsWith(file.string() + ": "));
    EXPECT_EQ(Lookup(good_before), std::nullopt);
    EXPECT_EQ(Lookup(good_after), std::nullopt);
  }
}

// The environment cannot hold a NUL byte: rather than a value cut short
// there, the file is refused whole, the assignments before it included.
TEST(LoadDotEnvTest, ValueWithNulByteSetsNothing) {
  const std::string before = "DOTENV_TEST_NUL_BEFORE";
  const std::string with_nul = "DOTENV_TEST_NUL_VALUE";
  const ScopedUnset guard({before, with_nul});
  const TempDir dir;
  // The NUL is added as a one-character std::string because appending a C string literal would
  // stop at the NUL and leave it out.
  const auto file =
      dir.Write(".env", before + "=1\n" + with_nul + "='cut" + std::string(1, '\0') + "here'\n");
  const auto result = LoadDotEnv(file);
  ASSERT_FALSE(result.has_value());
  // Values are checked before the first one is set, so the outcome does not depend on the order in
  // which the names are visited. This message names the variable and carries no path.
  EXPECT_EQ(result.error().message(), "set " + with_nul + ": the value holds a NUL byte");
  EXPECT_EQ(Lookup(before), std::nullopt);
  EXPECT_EQ(Lookup(with_nul), std::nullopt);
}

TEST(LoadDotEnvTest, SetsOnlyVariablesTheEnvironmentLacks) {
  const std::string absent = "DOTENV_TEST_LOAD_ABSENT";
  const std::string empty = "DOTENV_TEST_LOAD_EMPTY";
  const std::string present = "DOTENV_TEST_LOAD_PRESENT";
  const std::string repeated = "DOTENV_TEST_LOAD_REPEATED";
  const std::string referring = "DOTENV_TEST_LOAD_REFERRING";
  // Must come before the setenv calls below, since its constructor would wipe the values they set.
  const ScopedUnset guard({absent, empty, present, repeated, referring});
  ::setenv(empty.c_str(), "", 1);
  ::setenv(present.c_str(), "from-env", 1);
  const TempDir dir;
  // A single file covers every case: a name not set, one set but empty, one set to another value,
  // one assigned twice, and one that refers to a name the environment also holds.
  const auto file = dir.Write(".env", absent + "=from-file\n" + empty + "=from-file\n" + present +
                                          "=from-file\n" + repeated + "=first\n" + repeated +
                                          "=second\n" + referring + "=[${" + present + "}]\n");

  const auto result = LoadDotEnv(file);

  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(Lookup(absent), "from-file");
  EXPECT_EQ(Lookup(empty), "");
  // The empty variable blocks the file's value, yet getEnv treats it as missing, so the caller
  // gets its own default and not "from-file".
  EXPECT_EQ(getEnv(empty, "default"), "default");
  EXPECT_EQ(Lookup(present), "from-env");
  // The loader picks the last assignment of each name before setting anything. Applying them in
  // file order would leave "first", because names already present are skipped.
  EXPECT_EQ(Lookup(repeated), "second");
  // References see the file's own statements, never the environment.
  EXPECT_EQ(Lookup(referring), "[from-file]");
}

}  // namespace
}  // namespace env

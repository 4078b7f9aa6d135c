#include "env/dotenv.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/quote.hpp"
#include "base/unique_fd.hpp"

namespace env {
namespace {

// Values assigned so far, by name; references resolve against these.
using Values = std::unordered_map<std::string, std::string>;

constexpr std::string_view kExport = "export";

using base::ascii::IsBlank;
using base::ascii::IsDigit;
using base::ascii::IsLower;
using base::ascii::IsUpper;
using base::ascii::TrimBlanks;

bool IsNameChar(char c) {
  return IsUpper(c) || IsLower(c) || IsDigit(c) || c == '_' || c == '.';
}
bool IsReferenceChar(char c) {
  return IsUpper(c) || IsDigit(c) || c == '_';
}
bool IsSeparator(char c) {
  return c == '=' || c == ':';
}
bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// ---- Values ----------------------------------------------------------------

struct Reference {
  std::string_view name;
  std::size_t length = 0;  // of the text after the dollar sign
};

// The reference that `text`, the text after a dollar sign, begins with:
// NAME or {NAME}. Anything else leaves the dollar sign as plain text.
std::optional<Reference> ParseReference(std::string_view text) {
  const bool braced = !text.empty() && text.front() == '{';
  const std::size_t begin = braced ? 1 : 0;
  std::size_t end = begin;
  while (end < text.size() && IsReferenceChar(text[end])) ++end;
  if (end == begin) return std::nullopt;
  if (!braced) return Reference{text.substr(0, end), end};
  if (end == text.size() || text[end] != '}') return std::nullopt;
  return Reference{text.substr(begin, end - begin), end + 1};
}

enum class Escapes { kLiteral, kInterpret };

char Unescape(char c) {
  if (c == 'n') return '\n';
  if (c == 'r') return '\r';
  return c;
}

// Resolves references in one left-to-right pass, so a character produced by
// an escape (such as the backslash of "\\") never combines with what follows.
// A backslash before a dollar sign always keeps the dollar sign literal; other
// backslashes are escapes only inside double quotes.
std::string Expand(std::string_view raw, Escapes escapes, const Values& earlier) {
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    const bool escaped = c == '\\' && i + 1 < raw.size();
    if (escaped && (raw[i + 1] == '$' || escapes == Escapes::kInterpret)) {
      out += Unescape(raw[i + 1]);
      i += 2;
      continue;
    }
    if (c == '$') {
      if (const auto reference = ParseReference(raw.substr(i + 1))) {
        if (const auto found = earlier.find(std::string(reference->name)); found != earlier.end()) {
          out += found->second;
        }
        i += 1 + reference->length;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// Where a comment begins in an unquoted value: at the last "#" that follows a
// blank. Taking the last one lets a value itself hold " #" when the line ends
// in a comment.
std::size_t CommentStart(std::string_view value) {
  for (std::size_t i = value.size(); i-- > 1;) {
    if (value[i] == '#' && IsBlank(value[i - 1])) return i;
  }
  return value.size();
}

// The text with each CR LF line ending reduced to LF; other carriage returns
// are content.
std::string WithLineFeedEndings(std::string_view content) {
  std::string text;
  text.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    const bool before_line_feed = i + 1 < content.size() && content[i + 1] == '\n';
    if (content[i] != '\r' || !before_line_feed) text += content[i];
  }
  return text;
}

// ---- Statements ------------------------------------------------------------

// Walks the text statement by statement. Quoted values may span lines, so the
// walk is over the whole text rather than line by line.
class Parser {
 public:
  explicit Parser(std::string text) : text_(std::move(text)) {}

  base::Result<std::vector<Variable>> Parse() {
    std::vector<Variable> variables;
    while (pos_ < text_.size()) {
      const std::size_t line_end = LineEnd(pos_);
      const std::size_t first = SkipBlanks(pos_, line_end);
      if (first == line_end || text_[first] == '#') {
        pos_ = line_end + 1;
        continue;
      }
      auto variable = ParseStatement(first, line_end);
      if (!variable) return std::unexpected(std::move(variable.error()));
      earlier_.insert_or_assign(variable->name, variable->value);
      variables.push_back(std::move(*variable));
    }
    return variables;
  }

 private:
  std::size_t LineEnd(std::size_t from) const {
    const std::size_t end = text_.find('\n', from);
    return end == std::string::npos ? text_.size() : end;
  }

  std::size_t SkipBlanks(std::size_t from, std::size_t end) const {
    while (from < end && IsBlank(text_[from])) ++from;
    return from;
  }

  std::string_view View(std::size_t begin, std::size_t end) const {
    return std::string_view(text_).substr(begin, end - begin);
  }

  std::size_t SkipExport(std::size_t start, std::size_t line_end) const {
    const std::size_t after = start + kExport.size();
    const bool exported =
        View(start, line_end).starts_with(kExport) && after < line_end && IsBlank(text_[after]);
    return exported ? SkipBlanks(after, line_end) : start;
  }

  // `start` is the statement's first character and `line_end` the end of the
  // line where the problem is; the statement text between them is quoted so
  // the reader can find it in the file.
  std::unexpected<base::Error> UnexpectedCharacter(std::size_t at, std::string_view where,
                                                   std::size_t start, std::size_t line_end) const {
    const std::size_t size = base::Utf8SequenceLength(View(at, text_.size()));
    return base::Fail("unexpected character " + base::Quote(View(at, at + size)) + " " +
                      std::string(where) + " near " + base::Quote(View(start, line_end)));
  }

  base::Result<Variable> ParseStatement(std::size_t start, std::size_t line_end) {
    const std::size_t name_begin = SkipExport(start, line_end);
    std::size_t name_end = name_begin;
    while (name_end < line_end && IsNameChar(text_[name_end])) ++name_end;
    const std::size_t separator = SkipBlanks(name_end, line_end);
    if (separator == line_end) {
      return base::Fail("missing \"=\" or \":\" after variable name near " +
                        base::Quote(View(start, line_end)));
    }
    if (name_end == name_begin || !IsSeparator(text_[separator])) {
      return UnexpectedCharacter(separator, "in variable name", start, line_end);
    }
    auto value = ParseValue(start, separator + 1, line_end);
    if (!value) return std::unexpected(std::move(value.error()));
    return Variable{std::string(View(name_begin, name_end)), std::move(*value)};
  }

  base::Result<std::string> ParseValue(std::size_t start, std::size_t value_begin,
                                       std::size_t line_end) {
    const std::size_t first = SkipBlanks(value_begin, line_end);
    if (first < line_end && IsQuote(text_[first])) return ParseQuoted(start, first);
    pos_ = line_end + 1;
    const std::string_view rest = View(value_begin, line_end);
    return Expand(TrimBlanks(rest.substr(0, CommentStart(rest))), Escapes::kLiteral, earlier_);
  }

  std::size_t FindClosingQuote(std::size_t open) const {
    for (std::size_t i = open + 1; i < text_.size(); ++i) {
      if (text_[i] == text_[open] && text_[i - 1] != '\\') return i;
    }
    return std::string::npos;
  }

  base::Result<std::string> ParseQuoted(std::size_t start, std::size_t open) {
    const std::size_t close = FindClosingQuote(open);
    if (close == std::string::npos) {
      std::string_view rest = View(open, text_.size());
      while (rest.ends_with('\n')) rest.remove_suffix(1);
      return base::Fail("unterminated quoted value " + std::string(rest));
    }
    const std::size_t line_end = LineEnd(close);
    const std::size_t trailer = SkipBlanks(close + 1, line_end);
    if (trailer != line_end && text_[trailer] != '#') {
      return UnexpectedCharacter(trailer, "after quoted value", start, line_end);
    }
    pos_ = line_end + 1;
    const std::string_view raw = View(open + 1, close);
    if (text_[open] == '\'') return std::string(raw);
    return Expand(raw, Escapes::kInterpret, earlier_);
  }

  const std::string text_;
  std::size_t pos_ = 0;
  Values earlier_;
};

// ---- Files and the environment ---------------------------------------------

std::unexpected<base::Error> SystemError(std::string_view action,
                                         const std::filesystem::path& path) {
  const std::string reason = std::generic_category().message(errno);
  return base::Fail(std::string(action) + " " + path.string() + ": " + reason);
}

base::Result<std::string> ReadFile(const std::filesystem::path& path) {
  const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return SystemError("open", path);
  std::string content;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count == 0) return content;
    if (count > 0) {
      content.append(buffer, static_cast<std::size_t>(count));
    } else if (errno != EINTR) {
      return SystemError("read", path);
    }
  }
}

// Sets the final value of each name the environment lacks. A failure part way
// removes what was set, so the environment is never left half loaded.
base::Result<void> Apply(const std::vector<Variable>& variables) {
  std::unordered_map<std::string_view, const Variable*> last;
  for (const Variable& variable : variables) last.insert_or_assign(variable.name, &variable);
  // The environment holds C strings: a value with a NUL byte would be cut
  // short there, which is not what the file says, so such a file sets nothing.
  for (const auto& [name, variable] : last) {
    if (variable->value.find('\0') != std::string::npos) {
      return base::Fail("set " + variable->name + ": the value holds a NUL byte");
    }
  }
  std::vector<const Variable*> applied;
  for (const auto& [name, variable] : last) {
    if (std::getenv(variable->name.c_str()) != nullptr) continue;
    if (::setenv(variable->name.c_str(), variable->value.c_str(), 0) != 0) {
      const std::string reason = std::generic_category().message(errno);
      for (const Variable* done : applied) ::unsetenv(done->name.c_str());
      return base::Fail("set " + variable->name + ": " + reason);
    }
    applied.push_back(variable);
  }
  return {};
}

}  // namespace

base::Result<std::vector<Variable>> ParseDotEnv(std::string_view content) {
  return Parser(WithLineFeedEndings(content)).Parse();
}

base::Result<void> LoadDotEnv(const std::filesystem::path& path) {
  const auto content = ReadFile(path);
  if (!content) return std::unexpected(content.error());
  const auto variables = ParseDotEnv(*content);
  if (!variables) return base::Fail(base::Error::Wrap(path.string(), variables.error()));
  return Apply(*variables);
}

}  // namespace env

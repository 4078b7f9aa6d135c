#pragma once

// The four kinds of named statement, with everything about running them in
// one place. A query layer's operation is its statement text and a one-line
// body:
//
//   constexpr mysql::ExecResultStmt<CreateAddressParams> kCreateAddress(
//       R"sql(-- name: CreateAddress :execresult
//   INSERT INTO addresses (name, address, city, state_id, country_id, customer_id, type, postcode)
//   VALUES (?, ?, ?, ?, ?, ?, ?, ?)
//   )sql");
//
//   base::Result<mysql::ExecResult> Queries::CreateAddress(const base::Context& ctx,
//                                                          const CreateAddressParams& arg) const {
//     return kCreateAddress.Run(*db_, ctx, arg);
//   }
//
// The text is checked when it is compiled: it must start with its
// "-- name: <Name> :<kind>" line for the kind it is declared as, end with a
// newline, and hold exactly one `?` marker per parameter: one for a single
// value, none for NoParams, and one per field of a parameter record, whose
// fields are bound in declaration order. A marker inside a quoted text or a
// comment does not count.
//
// Rows are scanned by position: a row record's fields in declaration order
// take the selected columns in select-list order; a scalar result (an int64
// count, an untyped value) takes the single column.
//
// A record may name the column or alias behind each field, in field order,
// as `static constexpr std::string_view kKeys[]`; the check then also holds
// it to one key per field.

#include <algorithm>
#include <array>
#include <boost/pfr/core.hpp>
#include <concepts>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/dest.hpp"
#include "mysql/querier.hpp"
#include "mysql/value.hpp"

namespace mysql {

// The parameter of a statement without markers.
struct NoParams {};

namespace detail {

// Called only when a statement text breaks a rule. They have no definition:
// reached while the text is checked at compile time, the call makes the
// check fail with a message that names the broken rule.
void StatementMustStartWithItsNameLine();
void NameLineMustEndWithTheStatementKind();
void StatementMustEndWithANewline();
void StatementHasAnUnterminatedQuoteOrComment();
void MarkerCountMustEqualParameterCount();

struct MarkerCount {
  std::size_t count = 0;
  bool terminated = true;
};

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The `?` markers of `sql`, skipping quoted texts and identifiers ('..',
// "..", `..`, with doubled quotes and backslash escapes) and comments
// (-- and # to the end of the line, /* .. */).
constexpr MarkerCount CountMarkers(std::string_view sql) {
  MarkerCount result;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const bool dash_comment =
        c == '-' && sql.substr(i, 2) == "--" && (i + 2 == sql.size() || IsBlank(sql[i + 2]));
    if (c == '\'' || c == '"' || c == '`') {
      bool closed = false;
      for (++i; i < sql.size() && !closed;) {
        const char d = sql[i++];
        if (d == '\\' && c != '`') {
          ++i;
        } else if (d == c) {
          if (i < sql.size() && sql[i] == c) {
            ++i;  // a doubled quote stands for itself
          } else {
            closed = true;
          }
        }
      }
      if (!closed) result.terminated = false;
    } else if (c == '#' || dash_comment) {
      const std::size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && sql.substr(i, 2) == "/*") {
      const std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) result.terminated = false;
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      if (c == '?') ++result.count;
      ++i;
    }
  }
  return result;
}

enum class TextProblem {
  kNone,
  kNoNameLine,
  kWrongKind,
  kNoFinalNewline,
  kUnterminated,
  kMarkerCount,
};

// What is wrong with a statement text declared as `kind` (":exec", ...) for
// a parameter filling `markers` markers.
constexpr TextProblem FindTextProblem(std::string_view text, std::string_view kind,
                                      std::size_t markers) {
  constexpr std::string_view kPrefix = "-- name: ";
  const std::size_t line_end = text.find('\n');
  if (!text.starts_with(kPrefix) || line_end == std::string_view::npos) {
    return TextProblem::kNoNameLine;
  }
  const std::string_view name_and_kind = text.substr(kPrefix.size(), line_end - kPrefix.size());
  const std::size_t blank = name_and_kind.find(' ');
  if (blank == 0 || blank == std::string_view::npos || name_and_kind.substr(blank + 1) != kind) {
    return TextProblem::kWrongKind;
  }
  if (!text.ends_with('\n')) return TextProblem::kNoFinalNewline;
  const MarkerCount counted = CountMarkers(text);
  if (!counted.terminated) return TextProblem::kUnterminated;
  if (counted.count != markers) return TextProblem::kMarkerCount;
  return TextProblem::kNone;
}

consteval std::string_view CheckedText(std::string_view text, std::string_view kind,
                                       std::size_t markers) {
  switch (FindTextProblem(text, kind, markers)) {
    case TextProblem::kNone:
      break;
    case TextProblem::kNoNameLine:
      StatementMustStartWithItsNameLine();
      break;
    case TextProblem::kWrongKind:
      NameLineMustEndWithTheStatementKind();
      break;
    case TextProblem::kNoFinalNewline:
      StatementMustEndWithANewline();
      break;
    case TextProblem::kUnterminated:
      StatementHasAnUnterminatedQuoteOrComment();
      break;
    case TextProblem::kMarkerCount:
      MarkerCountMustEqualParameterCount();
      break;
  }
  return text;
}

// A record that names its keys names one per field.
template <typename Record>
consteval void CheckKeys() {
  if constexpr (requires { Record::kKeys; }) {
    static_assert(std::size(Record::kKeys) == boost::pfr::tuple_size_v<Record>,
                  "a record names one key per field");
  }
}

// How many markers a parameter of type P fills.
template <typename P>
consteval std::size_t ParamCount() {
  if constexpr (std::is_same_v<P, NoParams>) {
    return 0;
  } else if constexpr (Bindable<P>) {
    return 1;
  } else {
    static_assert(std::is_aggregate_v<P>,
                  "a parameter is a bindable value or a plain record of bindable fields");
    CheckKeys<P>();
    return boost::pfr::tuple_size_v<P>;
  }
}

// How many columns a result of type R takes.
template <typename R>
consteval std::size_t ColumnCount() {
  if constexpr (Scannable<R>) {
    return 1;
  } else {
    static_assert(std::is_aggregate_v<R>,
                  "a result is a scannable value or a plain record of scannable fields");
    CheckKeys<R>();
    return boost::pfr::tuple_size_v<R>;
  }
}

template <typename P>
std::array<Value, ParamCount<P>()> ArgsOf(const P& params) {
  if constexpr (std::is_same_v<P, NoParams>) {
    return {};
  } else if constexpr (Bindable<P>) {
    return {ToValue(params)};
  } else {
    return std::apply(
        [](const auto&... fields) {
          return std::array<Value, ParamCount<P>()>{ToValue(fields)...};
        },
        boost::pfr::structure_tie(params));
  }
}

template <typename R>
std::array<Dest, ColumnCount<R>()> DestsOf(R& result) {
  if constexpr (Scannable<R>) {
    return {Into(result)};
  } else {
    return std::apply(
        [](auto&... fields) { return std::array<Dest, ColumnCount<R>()>{Into(fields)...}; },
        boost::pfr::structure_tie(result));
  }
}

// A list being filled by the shared row loop: `append` adds a zero record to
// `list` and points `dests` at its fields; `text` keeps the text of fields
// that view theirs.
struct RowSink {
  void* list;
  std::size_t columns;
  void (*append)(void* list, std::span<Dest> dests);
  // Makes room in `list` for the rows of the result, all of which have
  // arrived, so that filling it moves nothing.
  void (*reserve)(void* list, std::size_t rows);
  base::TextArena* text = nullptr;
};

// Whether a record of type R has a field that views its text.
template <typename T>
inline constexpr bool kIsTextView =
    std::is_same_v<T, std::string_view> || std::is_same_v<T, Nullable<std::string_view>>;
template <typename R>
consteval bool ViewsText() {
  if constexpr (Scannable<R>) {
    return kIsTextView<R>;
  } else {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (kIsTextView<boost::pfr::tuple_element_t<I, R>> || ...);
    }
    (std::make_index_sequence<boost::pfr::tuple_size_v<R>>());
  }
}

template <typename R>
void ReserveRows(void* list, std::size_t rows) {
  static_cast<std::vector<R>*>(list)->reserve(rows);
}

template <typename R>
void AppendRow(void* list, std::span<Dest> dests) {
  R& row = static_cast<std::vector<R>*>(list)->emplace_back();
  const auto row_dests = DestsOf(row);
  std::ranges::copy(row_dests, dests.begin());
}

base::Result<void> RunExec(Querier& db, const base::Context& ctx, std::string_view text,
                           std::span<const Value> args);
base::Result<ExecResult> RunExecResult(Querier& db, const base::Context& ctx, std::string_view text,
                                       std::span<const Value> args);
base::Result<void> RunOne(Querier& db, const base::Context& ctx, std::string_view text,
                          std::span<const Value> args, std::span<const Dest> dests);
base::Result<void> RunMany(Querier& db, const base::Context& ctx, std::string_view text,
                           std::span<const Value> args, const RowSink& sink);

}  // namespace detail

// A statement text joined from pieces when it is compiled, for statements
// that share a select list: the server still gets one plain text.
template <std::size_t N>
struct JoinedText {
  char chars[N]{};
  std::size_t size = 0;

  constexpr std::string_view view() const { return {chars, size}; }
};

// Joins string literals (their final NULs dropped).
template <std::size_t... N>
consteval JoinedText<(N + ... + 1)> JoinText(const char (&... parts)[N]) {
  JoinedText<(N + ... + 1)> joined;
  const auto append = [&joined](const char* part, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) joined.chars[joined.size++] = part[i];
  };
  (append(parts, N), ...);
  return joined;
}

// `:exec`: runs the statement for its effect. Matching no row is no error.
template <typename Params = NoParams>
class ExecStmt {
 public:
  consteval explicit ExecStmt(std::string_view text)
      : text_(detail::CheckedText(text, ":exec", detail::ParamCount<Params>())) {}

  constexpr std::string_view text() const { return text_; }

  base::Result<void> Run(Querier& db, const base::Context& ctx, const Params& params) const {
    return detail::RunExec(db, ctx, text_, detail::ArgsOf(params));
  }
  base::Result<void> Run(Querier& db,
                         const base::Context& ctx) const requires std::same_as<Params, NoParams> {
    return Run(db, ctx, NoParams{});
  }

 private:
  std::string_view text_;
};

// `:execresult`: runs the statement and gives the last insert id and the
// number of rows changed.
template <typename Params = NoParams>
class ExecResultStmt {
 public:
  consteval explicit ExecResultStmt(std::string_view text)
      : text_(detail::CheckedText(text, ":execresult", detail::ParamCount<Params>())) {}

  constexpr std::string_view text() const { return text_; }

  base::Result<ExecResult> Run(Querier& db, const base::Context& ctx, const Params& params) const {
    return detail::RunExecResult(db, ctx, text_, detail::ArgsOf(params));
  }
  base::Result<ExecResult> Run(
      Querier& db, const base::Context& ctx) const requires std::same_as<Params, NoParams> {
    return Run(db, ctx, NoParams{});
  }

 private:
  std::string_view text_;
};

// `:one`: the first row (further rows are dropped) as a record or a scalar;
// kNoRows when nothing matched.
template <typename Result, typename Params = NoParams>
class OneStmt {
 public:
  consteval explicit OneStmt(std::string_view text)
      : text_(detail::CheckedText(text, ":one", detail::ParamCount<Params>())) {}

  constexpr std::string_view text() const { return text_; }

  base::Result<Result> Run(Querier& db, const base::Context& ctx, const Params& params) const {
    Result result{};
    const auto dests = detail::DestsOf(result);
    if (auto scanned = detail::RunOne(db, ctx, text_, detail::ArgsOf(params), dests); !scanned) {
      return base::Fail(std::move(scanned.error()));
    }
    return result;
  }
  base::Result<Result> Run(Querier& db,
                           const base::Context& ctx) const requires std::same_as<Params, NoParams> {
    return Run(db, ctx, NoParams{});
  }

 private:
  std::string_view text_;
};

// `:many`: every row, in the server's order; an empty list when nothing
// matched, and no list at all on any error.
template <typename Row, typename Params = NoParams>
class ManyStmt {
 public:
  consteval explicit ManyStmt(std::string_view text)
      : text_(detail::CheckedText(text, ":many", detail::ParamCount<Params>())) {}

  constexpr std::string_view text() const { return text_; }

  base::Result<std::vector<Row>> Run(Querier& db, const base::Context& ctx,
                                     const Params& params) const
      requires(!detail::ViewsText<Row>()) {
    return Read(db, ctx, params, nullptr);
  }
  // For rows that view their text: it is kept in `text`, which must outlive
  // them. One arena serves every row, so reading them allocates nothing per
  // field.
  base::Result<std::vector<Row>> Run(Querier& db, const base::Context& ctx, const Params& params,
                                     base::TextArena& text) const {
    return Read(db, ctx, params, &text);
  }
  base::Result<std::vector<Row>> Run(Querier& db, const base::Context& ctx) const
      requires(std::same_as<Params, NoParams> && !detail::ViewsText<Row>()) {
    return Run(db, ctx, NoParams{});
  }

 private:
  base::Result<std::vector<Row>> Read(Querier& db, const base::Context& ctx, const Params& params,
                                      base::TextArena* text) const {
    std::vector<Row> rows;
    const detail::RowSink sink{&rows, detail::ColumnCount<Row>(), &detail::AppendRow<Row>,
                               &detail::ReserveRows<Row>, text};
    if (auto read = detail::RunMany(db, ctx, text_, detail::ArgsOf(params), sink); !read) {
      return base::Fail(std::move(read.error()));
    }
    return rows;
  }

  std::string_view text_;
};

}  // namespace mysql

// Templates built from the language's grammar, with data of every kind, run
// through the engine's public interface. The input's bytes choose the
// template's pieces (page text in several languages, and actions of every
// kind: fields, pipelines, conditionals, ranges, variables, built-ins,
// template calls) and the data's values. Whatever they choose:
// - the engine never crashes, leaks or hangs (the sanitizers and libFuzzer's
//   own limits watch for that);
// - running into a string (values escaped in place) and into a writer
//   handed each piece write the same bytes and fail with the same error;
// - no value opens a tag of its own: the output holds no more "<script",
//   "<img" or "<style" than the template text itself (an event handler's
//   text, escaped, may show as text).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "html/template.hpp"
#include "html/value.hpp"

namespace {

// The input, read as choices and text.
class Choices {
 public:
  explicit Choices(std::string_view input) : input_(input) {}
  std::size_t Pick(std::size_t count) {
    if (input_.empty() || count == 0) return 0;
    const auto byte = static_cast<unsigned char>(input_.front());
    input_.remove_prefix(1);
    return byte % count;
  }
  // Up to `max` bytes of text, as much as the next byte says.
  std::string Text(std::size_t max) {
    const std::size_t length = std::min({Pick(max + 1), input_.size()});
    std::string text(input_.substr(0, length));
    input_.remove_prefix(length);
    return text;
  }
  bool empty() const { return input_.empty(); }

 private:
  std::string_view input_;
};

// Page text around the actions: element content, attributes, URLs, script,
// style, comments.
constexpr std::string_view kPageText[] = {
    "<p>",
    "</p>",
    "<a href=\"",
    "\">x</a>",
    "<a href=\"/q?x=",
    "<p title='",
    "'>",
    "<p title=",
    " class=c>",
    "<script>var v = ",
    ";</script>",
    "<script>var s = \"",
    "\";</script>",
    "<style>p { color: ",
    " }</style>",
    "<p style=\"color: ",
    "\">",
    "<!-- ",
    " -->",
    "<textarea>",
    "</textarea>",
    "<img srcset=\"",
    "\">",
    "word ",
    "\n",
};

// Actions, where "$" stands for the body of a branch or loop.
constexpr std::string_view kActions[] = {
    "{{.A}}",
    "{{.N}}",
    "{{.F}}",
    "{{.L}}",
    "{{.M}}",
    "{{.M.k}}",
    "{{.R.Name}}",
    "{{.Missing}}",
    "{{.A | printf \"%s-%v\" .N}}",
    "{{printf \"%q\" .A}}",
    "{{len .A}}",
    "{{index .L 0}}",
    "{{index .M \"k\"}}",
    "{{slice .A 0 1}}",
    "{{eq .A \"x\"}}",
    "{{lt .N 3}}",
    "{{and .B .A}}",
    "{{or .Nil .A}}",
    "{{not .B}}",
    "{{print .A .N .Nil}}",
    "{{html .A}}",
    "{{js .A}}",
    "{{urlquery .A}}",
    "{{template \"d\" .A}}",
    "{{$x := .A}}{{$x}}",
    "{{if .B}}$$$${{else}}$$$${{end}}",
    "{{if .A}}$$$${{else if .N}}$$$${{end}}",
    "{{with .M}}{{.k}}$$$${{else}}$$$${{end}}",
    "{{range .L}}{{.}}$$$${{end}}",
    "{{range $i, $e := .L}}{{$i}}{{$e}}$$$${{else}}$$$${{end}}",
    "{{range .Rows}}{{.Name}}{{.Qty}}$$$${{end}}",
    "{{range 2}}{{.}}$$$${{end}}",
    "{{block \"b\" .A}}{{.}}{{end}}",
};

// An action, its branches filled in with actions (never page text, so that
// the tags in the output are the template's own), `depth` levels deep.
std::string Action(Choices& choices, int depth) {
  std::string action(kActions[choices.Pick(std::size(kActions))]);
  for (std::size_t hole; (hole = action.find("$$$$")) != std::string::npos;) {
    action.replace(hole, 4, depth > 0 && choices.Pick(2) == 1 ? Action(choices, depth - 1) : "");
  }
  return action;
}

struct Row {
  std::string name;
  std::int64_t qty;
};
const html::FieldTable<Row> kRowFields("Row", {
                                                  {"Name",
                                                   [](const Row& r) {
                                                     return html::Value::Borrowed(r.name);
                                                   }},
                                                  {"Qty",
                                                   [](const Row& r) {
                                                     return html::Value(r.qty);
                                                   }},
                                              });

// Text that tries to leave wherever it lands, and more of the input.
std::string HostileText(Choices& choices) {
  static constexpr std::string_view kFragments[] = {
      "<script>alert(1)</script>",
      "\"><img src=x onerror=alert(1)>",
      "javascript:alert(1)",
      "'",
      "\"",
      "`",
      "</style>",
      "-->",
      "\\",
      "&",
      "\xE2\x80\xA8",
      "x onerror=alert(1)",
      "",
  };
  return std::string(kFragments[choices.Pick(std::size(kFragments))]) + choices.Text(24);
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (auto at = lower.find(what); at != std::string::npos; at = lower.find(what, at + 1)) ++count;
  return count;
}

// Only the engine's public interface, one road at a time.
class PieceWriter final : public html::Writer {
 public:
  base::Result<void> Write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

// Road 0 writes into a string, road 1 into a writer handed each piece.
std::string Run(std::string_view text, const html::Value& data, int road) {
  html::Set set("t");
  if (auto parsed = set.Parse("t", text); !parsed) return "\nerror: " + parsed.error().message();
  html::StringWriter string_out;
  PieceWriter piece_out;
  html::Writer& out = road == 1 ? static_cast<html::Writer&>(piece_out) : string_out;
  const auto run = set.Execute(out, data);
  std::string written = road == 1 ? piece_out.text : string_out.text();
  if (!run) written += "\nerror: " + run.error().message();
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Choices choices(fuzz::AsText(bytes, size));
  std::string text;
  const std::size_t pieces = 1 + choices.Pick(8);
  for (std::size_t i = 0; i < pieces; ++i) {
    text += choices.Pick(2) == 0 ? std::string(kPageText[choices.Pick(std::size(kPageText))])
                                 : Action(choices, 2);
  }
  text += "{{define \"d\"}}<b>{{.}}</b>{{end}}";

  const std::vector<Row> rows = {{HostileText(choices), 3}, {HostileText(choices), -1}};
  const html::Value data(html::Map{
      {"A", html::Value(HostileText(choices))},
      {"B", html::Value(choices.Pick(2) == 1)},
      {"N", html::Value(static_cast<std::int64_t>(choices.Pick(7)) - 3)},
      {"F", html::Value(0.5 * static_cast<double>(choices.Pick(9)))},
      {"Nil", html::Value()},
      {"L", html::Value(html::List{html::Value(HostileText(choices)),
                                   html::Value(static_cast<std::int64_t>(choices.Pick(5))),
                                   html::Value(HostileText(choices))})},
      {"M", html::Value(html::Map{{"k", html::Value(HostileText(choices))}})},
      {"R", html::RecordRef(rows.front(), kRowFields)},
      {"Rows", html::RecordRefs(std::span(rows), kRowFields)},
  });

  const std::string out = Run(text, data, 0);
  FUZZ_CHECK(Run(text, data, 1) == out);
  // What was written, without an error's text (which may quote the page).
  const std::string_view written = std::string_view(out).substr(0, out.find("\nerror: "));
  for (const std::string_view tag : {"<script", "<img", "<style"}) {
    if (Count(written, tag) > Count(text, tag)) {
      std::fprintf(stderr, "template: %s\noutput: %s\n", text.c_str(), out.c_str());
    }
    FUZZ_CHECK(Count(written, tag) <= Count(text, tag));
  }
  return 0;
}

/*
 * Tracks where a template's text stands in HTML and in the JavaScript, CSS or URL inside it, and
 * picks the escapers a value needs there. AdvanceText feeds literal text through StepHtml, which
 * hands each stretch to a handler for text, comments, tags, attribute values or raw elements.
 * Those last two first find where the HTML ends the content, and only then pass the inside to
 * AdvanceEmbedded. At an action, ChainFor gives the escapers and AfterAction the context that
 * follows; where branches meet, Join merges their contexts or fails. A Context goes by value from
 * step to step and carries what is known so far, while problems in the template come back as error
 * strings.
 */
#include "html/context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "html/entities.hpp"

namespace html {
namespace {

using Step = std::expected<Context, std::string>;

// Vertical tab is not in the set. The JavaScript and CSS scanners use this test too, not just the
// tag code.
bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Folds ASCII only and ignores the locale, so bytes of a UTF-8 sequence pass through unchanged.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Only `s` is folded, so the prefix must already be lower case. The size test comes first because
// std::equal would otherwise read past the end of a short `s`.
bool StartsWithIgnoreCase(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() &&
         std::equal(lower_prefix.begin(), lower_prefix.end(), s.begin(),
                    [](char p, char c) { return Lower(c) == p; });
}
// Characters that continue an element name once it has begun.
bool IsTagNameChar(char c) {
  return !IsHtmlSpace(c) && c != '/' && c != '>';
}
// Quotes and '<' count as name characters; white space, '/', '>' and '=' end a name.
bool IsAttrNameChar(char c) {
  return IsTagNameChar(c) && c != '=';
}

std::string_view ElementName(Element e) {
  switch (e) {
    case Element::kScript:
      return "script";
    case Element::kStyle:
      return "style";
    case Element::kTextarea:
      return "textarea";
    case Element::kTitle:
      return "title";
    case Element::kNone:
      break;
  }
  return "";
}

// The sizes must match as well as the prefix, so "SCRIPT" gives kScript but "scripts" gives kNone.
Element ElementOf(std::string_view name) {
  for (const Element e : {Element::kScript, Element::kStyle, Element::kTextarea, Element::kTitle}) {
    const std::string_view n = ElementName(e);
    if (name.size() == n.size() && StartsWithIgnoreCase(name, n)) return e;
  }
  return Element::kNone;
}

// The context of an element's content once its start tag has closed.
Context Content(Element element) {
  Context c;
  c.element = element;
  switch (element) {
    case Element::kScript:
      c.state = State::kJs;
      break;
    case Element::kStyle:
      c.state = State::kCss;
      break;
    case Element::kTextarea:
    case Element::kTitle:
      c.state = State::kRcdata;
      break;
    case Element::kNone:
      break;
  }
  return c;
}

Context InTag(Element element) {
  // Starts from a fresh Context so that nothing from an earlier attribute survives. The element is
  // kept because Content needs it when the '>' arrives.
  Context c;
  c.state = State::kTag;
  c.element = element;
  return c;
}

// The context at the start of an attribute value of `c.attr`.
Context ValueState(Context c, Delim delim) {
  // The type in `c.attr` stays, since ChainFor still reads it to tell kHtml from a plain value;
  // the two share the state kAttr. The URL and JavaScript details are reset because each value
  // starts its language anew.
  c.delim = delim;
  c.url_part = UrlPart::kNone;
  c.js_ctx = JsCtx::kRegexp;
  c.dynamic_name = false;
  switch (c.attr) {
    case AttrType::kNone:
    case AttrType::kHtml:
      c.state = State::kAttr;
      break;
    case AttrType::kScript:
      c.state = State::kJs;
      break;
    case AttrType::kStyle:
      c.state = State::kCss;
      break;
    case AttrType::kUrl:
      c.state = State::kUrl;
      break;
    case AttrType::kSrcset:
      c.state = State::kSrcset;
      break;
  }
  return c;
}

bool IsJsState(State s) {
  // Relies on the order in which State declares its members: the JavaScript states must stay
  // together, with kJs first and kJsLineCmt last.
  return s >= State::kJs && s <= State::kJsLineCmt;
}
bool IsCssState(State s) {
  // The same rule holds for CSS, from kCss to kCssBlockCmt, with the CSS URL states in between.
  return s >= State::kCss && s <= State::kCssBlockCmt;
}
bool IsUrlState(State s) {
  return s == State::kUrl || s == State::kCssDqUrl || s == State::kCssSqUrl || s == State::kCssUrl;
}

// ---- URLs ----------------------------------------------------------------------

void AdvanceUrlPart(Context& c, std::string_view s) {
  // For " /a?b" the space leaves kNone, '/' moves to kPreQuery and '?' to kQueryOrFrag, which is
  // final. A part that is kUnknown after a join stays so until a '?' or '#' settles it.
  for (const char ch : s) {
    if (c.url_part == UrlPart::kQueryOrFrag) return;
    if (ch == '?' || ch == '#') {
      c.url_part = UrlPart::kQueryOrFrag;
    } else if (c.url_part == UrlPart::kNone && !IsHtmlSpace(ch)) {
      c.url_part = UrlPart::kPreQuery;
    }
  }
}

// ---- JavaScript ----------------------------------------------------------------

bool IsJsIdentChar(char c) {
  // Bytes from 0x80 up count as identifier characters, which keeps a word with UTF-8 letters in
  // one piece.
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// After these words an expression starts, so a '/' begins a regexp.
bool PrecedesExpression(std::string_view word) {
  static constexpr std::array<std::string_view, 17> kWords = {
      "await",      "break", "case", "continue", "delete", "do",  "else",   "finally", "in",
      "instanceof", "new",   "of",   "return",   "throw",  "try", "typeof", "void"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end() || word == "yield";
}

// Processes JavaScript code from s[i] up to the next change of state.
std::expected<std::size_t, std::string> JsCode(Context& c, std::string_view s, std::size_t i) {
  // Changes `c` in place and returns the index where the new state begins, or s.size() if the text
  // ends while still in code. js_ctx then carries over, so a '/' at the start of the next text is
  // read in the light of what came before.
  while (i < s.size()) {
    const char ch = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    switch (ch) {
      case '"':
        c.state = State::kJsDqStr;
        return i + 1;
      case '\'':
        c.state = State::kJsSqStr;
        return i + 1;
      case '`':
        c.state = State::kJsTmplLit;
        return i + 1;
      case '/':
        if (next == '/') {
          c.state = State::kJsLineCmt;
          return i + 2;
        }
        if (next == '*') {
          c.state = State::kJsBlockCmt;
          return i + 2;
        }
        // js_ctx decides what a lone '/' means: in "x = /b/" the '=' left kRegexp, so a regular
        // expression opens, while in "a / b" the word left kDivOp.
        if (c.js_ctx == JsCtx::kRegexp) {
          c.state = State::kJsRegexp;
          c.regexp_class = false;
          return i + 1;
        }
        // Join sets kUnknown when branches differ here. A guess could take the code after the '/'
        // for a regular expression body or the reverse, so the template is refused.
        if (c.js_ctx == JsCtx::kUnknown) {
          return std::unexpected(
              "'/' could start a division or a regular expression; branches before it disagree");
        }
        c.js_ctx = JsCtx::kRegexp;  // a division operator
        ++i;
        continue;
      case '{':
        // Counts the braces open inside the innermost "${", so that its own '}' can be told from
        // that of a block or object within it.
        if (c.substitutions > 0) ++c.braces[c.substitutions - 1];
        c.js_ctx = JsCtx::kRegexp;
        ++i;
        continue;
      case '}':
        if (c.substitutions > 0) {
          // In "${ {a:1} }" the inner '{' raises the count to 1 and the first '}' lowers it to 0.
          // The second '}' finds 0, so it closes the substitution and the scan is back in the
          // template literal.
          std::uint8_t& depth = c.braces[c.substitutions - 1];
          if (depth == 0) {
            --c.substitutions;
            c.state = State::kJsTmplLit;
            return i + 1;
          }
          --depth;
        }
        c.js_ctx = JsCtx::kRegexp;
        ++i;
        continue;
      case '<':
        if (s.substr(i).starts_with("<!--")) {
          c.state = State::kJsLineCmt;  // browsers read it as a line comment
          return i + 4;
        }
        c.js_ctx = JsCtx::kRegexp;
        ++i;
        continue;
      case ')':
      case ']':
        // A closing bracket ends a value, so the '/' in "f(x) / 2" divides.
        c.js_ctx = JsCtx::kDivOp;
        ++i;
        continue;
      case '+':
      case '-':
        if (next == ch) {  // ++ and -- end an operand more often than they start one
          c.js_ctx = JsCtx::kDivOp;
          i += 2;
          continue;
        }
        c.js_ctx = JsCtx::kRegexp;
        ++i;
        continue;
      default:
        break;
    }
    if (IsHtmlSpace(ch)) {
      ++i;
      continue;
    }
    // Only a number takes '.' into its run: "1.5" is read in one go, but "a.b" as word,
    // punctuator, word. A leading '.' needs a digit after it, as in ".5".
    const bool number = (ch >= '0' && ch <= '9') || (ch == '.' && next >= '0' && next <= '9');
    if (number || IsJsIdentChar(ch)) {
      // A whole word or number: after a value a '/' divides, after a
      // keyword such as "return" it starts a regexp.
      const std::size_t start = i;
      while (i < s.size() && (IsJsIdentChar(s[i]) || (number && s[i] == '.'))) ++i;
      c.js_ctx = !number && PrecedesExpression(s.substr(start, i - start)) ? JsCtx::kRegexp
                                                                           : JsCtx::kDivOp;
      continue;
    }
    c.js_ctx = JsCtx::kRegexp;  // any other punctuator
    ++i;
  }
  return i;
}

// Position after the next unescaped `quote` in s[i:], or npos.
std::size_t FindUnescaped(std::string_view s, std::size_t i, char quote) {
  // The result is one past the quote, so callers that want the content must subtract one. In a\"b"
  // the backslash at 1 skips the quote at 2, and the quote at 4 gives 5.
  for (; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Returns the position of the line end itself, not the one after it, so the caller reads the
// terminator again as code.
std::size_t FindLineEnd(std::string_view s, std::size_t i) {
  for (; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\r') return i;
    // U+2028 and U+2029 end lines too.
    if (s.substr(i).starts_with("\xE2\x80\xA8") || s.substr(i).starts_with("\xE2\x80\xA9"))
      return i;
  }
  return std::string_view::npos;
}

// Each round either moves `i` forward or returns. Text that ends inside a string, comment or
// regular expression returns with that state kept, so the next text or action continues inside it.
Step AdvanceJs(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    switch (c.state) {
      case State::kJs: {
        auto next = JsCode(c, s, i);
        if (!next) return std::unexpected(next.error());
        i = *next;
        break;
      }
      case State::kJsDqStr:
      case State::kJsSqStr: {
        const std::size_t end = FindUnescaped(s, i, c.state == State::kJsDqStr ? '"' : '\'');
        if (end == std::string_view::npos) return c;
        c.state = State::kJs;
        // A finished string is a value, so a '/' after it divides. Template literals and regular
        // expressions end the same way below.
        c.js_ctx = JsCtx::kDivOp;
        i = end;
        break;
      }
      case State::kJsTmplLit:
        // The breaks inside this loop leave only the loop; the outer while then carries on in the
        // state just set.
        for (; i < s.size(); ++i) {
          if (s[i] == '\\') {
            ++i;
          } else if (s[i] == '`') {
            c.state = State::kJs;
            c.js_ctx = JsCtx::kDivOp;
            ++i;
            break;
          } else if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '{') {
            // Must come before the write to `braces`, which uses `substitutions` as its index.
            if (c.substitutions == kMaxTemplateLiteralNesting) {
              return std::unexpected("template literals nested too deeply");
            }
            c.braces[c.substitutions++] = 0;
            c.state = State::kJs;
            c.js_ctx = JsCtx::kRegexp;
            i += 2;
            break;
          }
        }
        break;
      case State::kJsRegexp:
        for (; i < s.size(); ++i) {
          const char ch = s[i];
          if (ch == '\\') {
            ++i;
          } else if (ch == '[') {
            // Inside a class a '/' does not end the expression. In "/[/]/" the '[' sets the flag,
            // the middle '/' is passed over, ']' clears it and the last '/' closes.
            c.regexp_class = true;
          } else if (ch == ']') {
            c.regexp_class = false;
          } else if (ch == '/' && !c.regexp_class) {
            c.state = State::kJs;
            c.js_ctx = JsCtx::kDivOp;
            ++i;
            break;
          }
        }
        break;
      case State::kJsBlockCmt: {
        const std::size_t end = s.find("*/", i);
        if (end == std::string_view::npos) return c;
        c.state = State::kJs;
        i = end + 2;
        break;
      }
      case State::kJsLineCmt: {
        const std::size_t end = FindLineEnd(s, i);
        if (end == std::string_view::npos) return c;
        c.state = State::kJs;
        c.js_ctx = JsCtx::kRegexp;
        i = end;
        break;
      }
      default:
        return c;
    }
  }
  return c;
}

// ---- CSS -----------------------------------------------------------------------

bool IsCssIdentChar(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

Step AdvanceCss(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    switch (c.state) {
      case State::kCss:
        if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::kCssBlockCmt;
          i += 2;
        } else if (ch == '"' || ch == '\'') {
          c.state = ch == '"' ? State::kCssDqStr : State::kCssSqStr;
          ++i;
        } else if (ch == '\\') {
          // An escape takes the next character with it, so an escaped quote outside a string does
          // not open one.
          i += 2;
        } else if (StartsWithIgnoreCase(s.substr(i), "url(") &&
                   (i == 0 || !IsCssIdentChar(s[i - 1]))) {
          // Skips "url(" and the space after it to see whether a quote follows. The test above
          // rejects names that merely end in "url", such as "myurl(".
          i += 4;
          while (i < s.size() && IsHtmlSpace(s[i])) ++i;
          c.url_part = UrlPart::kNone;
          if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
            c.state = s[i] == '"' ? State::kCssDqUrl : State::kCssSqUrl;
            ++i;
          } else {
            c.state = State::kCssUrl;
          }
        } else {
          ++i;
        }
        break;
      case State::kCssDqStr:
      case State::kCssSqStr:
      case State::kCssDqUrl:
      case State::kCssSqUrl: {
        const bool dq = c.state == State::kCssDqStr || c.state == State::kCssDqUrl;
        const std::size_t end = FindUnescaped(s, i, dq ? '"' : '\'');
        // FindUnescaped returns one past the quote, so the content stops at end - 1.
        // AdvanceUrlPart has to run on it before the state changes, since IsUrlState looks at the
        // current state.
        const std::size_t stop = end == std::string_view::npos ? s.size() : end - 1;
        if (IsUrlState(c.state)) AdvanceUrlPart(c, s.substr(i, stop - i));
        if (end == std::string_view::npos) return c;
        c.state = State::kCss;
        // Join compares whole contexts. A URL part left over from a finished URL would make this
        // branch differ from one that held no URL, though both are back in plain CSS.
        c.url_part = UrlPart::kNone;
        i = end;
        break;
      }
      case State::kCssUrl: {
        std::size_t end = i;
        while (end < s.size() && s[end] != ')') end += s[end] == '\\' ? 2 : 1;
        // A backslash as the last character makes the loop step two and end one past the text, so
        // the index is brought back into range.
        end = std::min(end, s.size());
        AdvanceUrlPart(c, s.substr(i, end - i));
        if (end >= s.size()) return c;
        c.state = State::kCss;
        c.url_part = UrlPart::kNone;
        i = end + 1;
        break;
      }
      case State::kCssBlockCmt: {
        const std::size_t end = s.find("*/", i);
        if (end == std::string_view::npos) return c;
        c.state = State::kCss;
        i = end + 2;
        break;
      }
      default:
        return c;
    }
  }
  return c;
}

// Text inside an element's content or an attribute value, after the outer
// HTML has decided where that content ends.
Step AdvanceEmbedded(Context c, std::string_view s) {
  if (IsJsState(c.state)) return AdvanceJs(c, s);
  if (IsCssState(c.state)) return AdvanceCss(c, s);
  if (c.state == State::kUrl) AdvanceUrlPart(c, s);
  return c;  // plain values, srcset and RCDATA track nothing inside
}

// ---- HTML ----------------------------------------------------------------------

struct Advance {
  Context c;
  // Counted from the start of the text given to the step. It may be 0 when only the context
  // changes, as when kTagName becomes kTag; AdvanceText then calls again with the same text.
  std::size_t consumed;
};
using HtmlStep = std::expected<Advance, std::string>;

// Finds "</name" followed by white space, '/', '>' or the end of the text.
std::size_t FindEndTag(std::string_view s, std::string_view name) {
  for (std::size_t i = s.find("</"); i != std::string_view::npos; i = s.find("</", i + 1)) {
    const std::string_view rest = s.substr(i + 2);
    if (!StartsWithIgnoreCase(rest, name)) continue;
    // For "script", "</scripts>" is passed over because the 's' after the name continues it, while
    // "</script >" matches.
    if (rest.size() == name.size() || !IsTagNameChar(rest[name.size()])) return i;
  }
  return std::string_view::npos;
}

HtmlStep InRawText(Context c, std::string_view s, std::string& out) {
  const std::string_view name = ElementName(c.element);
  const std::size_t end = FindEndTag(s, name);
  // The end tag is looked for before the content is read, so "</script>" inside a JavaScript
  // string still closes the element, as it does in a browser. Without an end tag `end` is npos and
  // the body is all of `s`.
  const std::string_view body = s.substr(0, end);
  auto inner = AdvanceEmbedded(c, body);
  if (!inner) return std::unexpected(inner.error());
  out.append(body);
  if (end == std::string_view::npos) return Advance{*inner, s.size()};
  const std::size_t tag_size = 2 + name.size();
  out.append(s.substr(end, tag_size));
  // The tag being read is now an end tag, hence kNone: its '>' must lead to plain text and not
  // back into the element's language.
  return Advance{InTag(Element::kNone), end + tag_size};
}

// Handles the value up to its delimiter. Once that is found, the inner context is dropped: a
// string left open in a script attribute ends with the attribute.
HtmlStep InAttrValue(Context c, std::string_view s, std::string& out) {
  std::size_t end;
  switch (c.delim) {
    case Delim::kDoubleQuote:
      end = s.find('"');
      break;
    case Delim::kSingleQuote:
      end = s.find('\'');
      break;
    default:
      end = s.find_first_of(" \t\n\f\r>");
      break;
  }
  const std::string_view value = s.substr(0, end);
  // The embedded language sees the value as the browser hands it over,
  // with character references decoded.
  auto inner = value.find('&') == std::string_view::npos
                   ? AdvanceEmbedded(c, value)
                   : AdvanceEmbedded(c, DecodeEntities(value));
  if (!inner) return std::unexpected(inner.error());
  // The value is written as it stood; the decoded form serves only to work out the context.
  out.append(value);
  if (end == std::string_view::npos) return Advance{*inner, s.size()};
  const bool quoted = c.delim != Delim::kSpaceOrTagEnd;
  if (quoted) out.push_back(s[end]);
  // A closing quote is consumed here, but the space or '>' that ends an unquoted value is left for
  // InTagBody, which needs to see the '>' to open the element's content.
  return Advance{InTag(c.element), end + (quoted ? 1 : 0)};
}

HtmlStep InText(std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (true) {
    const std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(s);
      return Advance{Context{}, s.size()};
    }
    const std::string_view rest = s.substr(lt);
    if (rest.starts_with("<!--")) {
      // Only the text before the comment is written. InComment has no output at all, so HTML
      // comments are dropped from the result.
      out.append(s.substr(0, lt));
      std::size_t after = lt + 4;
      // "<!-->" and "<!--->" are whole comments.
      if (s.substr(after).starts_with(">")) return Advance{Context{}, after + 1};
      if (s.substr(after).starts_with("->")) return Advance{Context{}, after + 2};
      Context c;
      c.state = State::kHtmlComment;
      return Advance{c, after};
    }
    const bool end_tag = rest.size() > 1 && rest[1] == '/';
    const std::size_t name_start = lt + (end_tag ? 2 : 1);
    if (name_start < s.size() && IsAsciiAlpha(s[name_start])) {
      std::size_t name_end = name_start;
      while (name_end < s.size() && IsTagNameChar(s[name_end])) ++name_end;
      out.append(s.substr(0, name_end));
      // An end tag gets kNone, so a stray "</script>" in text does not switch to JavaScript after
      // its '>'.
      const Element element =
          end_tag ? Element::kNone : ElementOf(s.substr(name_start, name_end - name_start));
      Context c = InTag(element);
      // The name may look unfinished to whatever follows, so kTagName is kept for AdvanceText to
      // check that the next text does not lengthen it.
      if (name_end == s.size()) c.state = State::kTagName;
      return Advance{c, name_end};
    }
    if (name_start == s.size()) {
      // "<" or "</" ends the text: what follows could make it a tag.
      out.append(s);
      Context c;
      c.state = State::kTagName;
      c.dynamic_name = true;  // no name yet
      return Advance{c, s.size()};
    }
    i = lt + 1;  // a '<' that starts nothing is text
  }
}

HtmlStep InComment(std::string_view s) {
  // The search resumes one character on, not two, so overlapping dashes are tried: in "--->" the
  // match at 0 fails and the one at 1 succeeds, giving 4.
  for (std::size_t i = s.find("--"); i != std::string_view::npos; i = s.find("--", i + 1)) {
    if (s.substr(i).starts_with("-->")) return Advance{Context{}, i + 3};
    if (s.substr(i).starts_with("--!>")) return Advance{Context{}, i + 4};
  }
  Context c;
  c.state = State::kHtmlComment;
  return Advance{c, s.size()};
}

// kTag, kAfterName and kBeforeValue: between attributes.
HtmlStep InTagBody(Context c, std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (i < s.size() && IsHtmlSpace(s[i])) ++i;
  out.append(s.substr(0, i));
  if (i == s.size()) {
    // White space has closed the name. The next text may then begin with a name character, which
    // AdvanceText refuses right after a name.
    if (c.state == State::kAttrName) c.state = State::kAfterName;
    return Advance{c, i};
  }
  const char ch = s[i];
  if (c.state == State::kBeforeValue) {
    if (ch == '"' || ch == '\'') {
      out.push_back(ch);
      return Advance{ValueState(c, ch == '"' ? Delim::kDoubleQuote : Delim::kSingleQuote), i + 1};
    }
    // The first character of an unquoted value is not consumed, as it belongs to InAttrValue. A
    // '>' instead falls through and closes the tag, leaving the value empty.
    if (ch != '>') return Advance{ValueState(c, Delim::kSpaceOrTagEnd), i};
  }
  if (ch == '>') {
    out.push_back(ch);
    return Advance{Content(c.element), i + 1};
  }
  if (ch == '/') {
    out.push_back(ch);
    // The element is kept across the '/', so "<script/>" still opens script content.
    return Advance{InTag(c.element), i + 1};
  }
  if ((c.state == State::kAfterName || c.state == State::kAttrName) && ch == '=') {
    out.push_back(ch);
    // Copies `c` instead of calling InTag because the attribute's type must last until ValueState
    // reads it.
    Context next = c;
    next.state = State::kBeforeValue;
    next.dynamic_name = false;
    return Advance{next, i + 1};
  }
  // An attribute name; a leading '=' belongs to it.
  std::size_t end = i + 1;
  while (end < s.size() && IsAttrNameChar(s[end])) ++end;
  out.append(s.substr(i, end - i));
  Context next = InTag(c.element);
  next.state = State::kAttrName;
  next.attr = AttrTypeOf(s.substr(i, end - i));
  return Advance{next, end};
}

HtmlStep StepHtml(Context c, std::string_view s, std::string& out) {
  // The delimiter has to be tested first: kJs or kCss may be the state both in an attribute value
  // and in an element, and only `delim` tells them apart.
  if (c.delim != Delim::kNone) return InAttrValue(c, s, out);
  switch (c.state) {
    case State::kText:
      return InText(s, out);
    case State::kHtmlComment:
      return InComment(s);
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
    case State::kBeforeValue:
      return InTagBody(c, s, out);
    case State::kTagName:
      // AdvanceText has already refused text that would extend the name, so the name is complete
      // and the same text is read again as the tag's body.
      return Advance{InTag(c.element), 0};
    default:
      if (c.element != Element::kNone) return InRawText(c, s, out);
      // Embedded states occur only inside elements or attribute values.
      return std::unexpected(fmt::format("text in impossible context {}", Describe(c)));
  }
}

std::string_view StateName(State s) {
  switch (s) {
    case State::kText:
      return "text";
    case State::kRcdata:
      return "rcdata";
    case State::kTagName:
      return "element name";
    case State::kTag:
      return "tag";
    case State::kAttrName:
      return "attribute name";
    case State::kAfterName:
      return "after attribute name";
    case State::kBeforeValue:
      return "before attribute value";
    case State::kHtmlComment:
      return "html comment";
    case State::kAttr:
      return "attribute value";
    case State::kUrl:
      return "url";
    case State::kSrcset:
      return "srcset";
    case State::kJs:
      return "js";
    case State::kJsDqStr:
      return "js double-quoted string";
    case State::kJsSqStr:
      return "js single-quoted string";
    case State::kJsTmplLit:
      return "js template literal";
    case State::kJsRegexp:
      return "js regexp";
    case State::kJsBlockCmt:
      return "js block comment";
    case State::kJsLineCmt:
      return "js line comment";
    case State::kCss:
      return "css";
    case State::kCssDqStr:
      return "css double-quoted string";
    case State::kCssSqStr:
      return "css single-quoted string";
    case State::kCssDqUrl:
      return "css double-quoted url";
    case State::kCssSqUrl:
      return "css single-quoted url";
    case State::kCssUrl:
      return "css url";
    case State::kCssBlockCmt:
      return "css block comment";
  }
  return "?";
}

bool IsTagLike(const Context& c) {
  // A kTagName with dynamic_name set stands for a bare "<" or "</" with no name yet, so it does
  // not count as being in a tag.
  return c.delim == Delim::kNone &&
         (c.state == State::kTag || c.state == State::kAttrName || c.state == State::kAfterName ||
          (c.state == State::kTagName && !c.dynamic_name));
}

// Joins two contexts that are both inside a tag, between or at the end of
// attribute names. What follows must read the same way from both, so the
// more demanding one wins: a name that must not be extended over one that
// could be.
std::optional<Context> JoinInTag(const Context& a, const Context& b) {
  if (!IsTagLike(a) || !IsTagLike(b) || a.element != b.element) return std::nullopt;
  const auto rank = [](const Context& c) {
    switch (c.state) {
      case State::kTagName:
        return 3;
      case State::kAttrName:
        return 2;
      case State::kAfterName:
        return 1;
      default:
        return 0;
    }
  };
  // If one branch adds "checked" after "<input " and the other adds nothing, kAttrName (2) beats
  // kTag (0). Text that starts with a name character is then refused after either branch.
  const Context& strict = rank(a) >= rank(b) ? a : b;
  const Context& other = rank(a) >= rank(b) ? b : a;
  if (strict.state == State::kTagName && other.state != State::kTag) return std::nullopt;
  // An attribute with a value type of its own cannot be told apart from
  // one without.
  if (a.attr != AttrType::kNone && a.state != State::kTag) return std::nullopt;
  if (b.attr != AttrType::kNone && b.state != State::kTag) return std::nullopt;
  Context joined = strict;
  joined.dynamic_name = a.dynamic_name || b.dynamic_name;
  joined.attr = AttrType::kNone;
  return joined;
}

}  // namespace

std::string Describe(const Context& c) {
  std::string s = "{";
  s += StateName(c.state);
  switch (c.delim) {
    case Delim::kDoubleQuote:
      s += ", double-quoted attribute";
      break;
    case Delim::kSingleQuote:
      s += ", single-quoted attribute";
      break;
    case Delim::kSpaceOrTagEnd:
      s += ", unquoted attribute";
      break;
    case Delim::kNone:
      break;
  }
  if (IsUrlState(c.state)) {
    // Indexed by the numeric value of UrlPart, so the order here must follow the enumeration; kJs
    // below does the same for JsCtx. A path in a quoted attribute reads "{url, double-quoted
    // attribute, path}".
    static constexpr std::array<std::string_view, 4> kParts = {"start", "path", "query",
                                                               "ambiguous part"};
    s += fmt::format(", {}", kParts[static_cast<std::size_t>(c.url_part)]);
  }
  if (c.state == State::kJs) {
    static constexpr std::array<std::string_view, 3> kJs = {
        "expecting a value", "expecting an operator", "value or operator"};
    s += fmt::format(", {}", kJs[static_cast<std::size_t>(c.js_ctx)]);
  }
  if (c.element != Element::kNone) s += fmt::format(", in <{}>", ElementName(c.element));
  if (c.state == State::kAttrName && c.dynamic_name) s += ", from a value";
  s += "}";
  return s;
}

std::expected<Context, std::string> AdvanceText(Context c, std::string_view text,
                                                std::string& out) {
  // Empty text must leave a pending name pending, and the checks below read text[0].
  if (text.empty()) return c;
  // A name the previous text or value ended in must not be extended by this
  // text: the escaping chosen so far relied on the name as it was.
  if (c.state == State::kTagName) {
    if (c.dynamic_name) {
      if (IsAsciiAlpha(text[0]) || text[0] == '/' || text[0] == '!') {
        return std::unexpected("a tag is split between template text and actions or branches");
      }
      // The '<' is already in `out` and nothing after it made a tag, so it was ordinary text and
      // the scan restarts there.
      c = Context{};
    } else if (IsTagNameChar(text[0])) {
      return std::unexpected("an element name is split between template actions or branches");
    }
  } else if (c.state == State::kAttrName && c.delim == Delim::kNone && IsAttrNameChar(text[0])) {
    return std::unexpected("an attribute name is split between template actions or branches");
  }
  // A step covers one stretch, such as a tag name or a value, and the loop goes on from its
  // context with the rest. On failure `out` keeps what earlier steps wrote.
  while (!text.empty()) {
    auto step = StepHtml(c, text, out);
    if (!step) return std::unexpected(step.error());
    c = step->c;
    text.remove_prefix(step->consumed);
  }
  return c;
}

// Escapers are added from the innermost language outwards. A value that starts a quoted URL in a
// double-quoted style attribute gets kUrlFilter, kUrlNormalize, kCssString and then kAttrQuoted.
std::expected<EscapeChain, std::string> ChainFor(const Context& context) {
  Context c = context;
  // Noted before Nudge replaces the state, because the first piece of an unquoted value gets an
  // escaper of its own further down.
  const bool value_start = c.state == State::kBeforeValue;
  if (value_start) c = Nudge(c);
  EscapeChain chain;
  switch (c.state) {
    case State::kText:
      chain.Add(Escaper::kHtmlText);
      return chain;
    case State::kRcdata:
      chain.Add(Escaper::kRcdata);
      return chain;
    case State::kTag:
    case State::kAfterName:
      chain.Add(Escaper::kAttrName);
      return chain;
    case State::kTagName:
      return std::unexpected("an action cannot produce an element name");
    case State::kAttrName:
      return std::unexpected("an action cannot extend an attribute name");
    case State::kBeforeValue:
      break;  // nudged above
    case State::kHtmlComment:
    case State::kJsBlockCmt:
    case State::kJsLineCmt:
    case State::kCssBlockCmt:
      // Returns without adding an escaper, and skips the delimiter step even for a comment inside
      // an attribute.
      chain.discard = true;
      return chain;
    case State::kAttr:
      // Such a value is itself HTML, so it is escaped once for that and again for the attribute
      // around it.
      if (c.attr == AttrType::kHtml) chain.Add(Escaper::kHtmlText);
      break;
    case State::kUrl:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      switch (c.url_part) {
        case UrlPart::kNone:
          chain.Add(Escaper::kUrlFilter);
          chain.Add(Escaper::kUrlNormalize);
          break;
        case UrlPart::kPreQuery:
          chain.Add(Escaper::kUrlNormalize);
          break;
        case UrlPart::kQueryOrFrag:
          chain.Add(Escaper::kUrlQuery);
          break;
        case UrlPart::kUnknown:
          // kUrlNormalize suits the path and kUrlQuery the query, so with the part unknown neither
          // can be chosen.
          return std::unexpected(
              "an action in a URL where branches before it disagree on whether it is in the "
              "query");
      }
      if (c.state != State::kUrl) chain.Add(Escaper::kCssString);
      break;
    case State::kSrcset:
      chain.Add(Escaper::kSrcset);
      break;
    case State::kJs:
      chain.Add(Escaper::kJsValue);
      break;
    case State::kJsDqStr:
    case State::kJsSqStr:
    case State::kJsTmplLit:
      chain.Add(Escaper::kJsString);
      break;
    case State::kJsRegexp:
      chain.Add(Escaper::kJsRegexp);
      break;
    case State::kCss:
      chain.Add(Escaper::kCssValue);
      break;
    case State::kCssDqStr:
    case State::kCssSqStr:
      chain.Add(Escaper::kCssString);
      break;
  }
  switch (c.delim) {
    case Delim::kDoubleQuote:
    case Delim::kSingleQuote:
      chain.Add(Escaper::kAttrQuoted);
      break;
    case Delim::kSpaceOrTagEnd:
      chain.Add(value_start ? Escaper::kAttrUnquotedStart : Escaper::kAttrUnquoted);
      break;
    case Delim::kNone:
      break;
  }
  return chain;
}

Context AfterAction(Context c) {
  // ChainFor nudges as well, so both agree that an action right after '=' begins an unquoted
  // value.
  c = Nudge(c);
  switch (c.state) {
    case State::kTag:
    case State::kAfterName: {
      // The value now stands as an attribute name. Marking it as a name that has just ended makes
      // AdvanceText refuse text that would run on from it.
      Context next = InTag(c.element);
      next.state = State::kAttrName;
      next.dynamic_name = true;
      return next;
    }
    case State::kUrl:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      if (c.url_part == UrlPart::kNone) c.url_part = UrlPart::kPreQuery;
      return c;
    case State::kJs:
      // The value acts as an operand, so a '/' after it is a division.
      c.js_ctx = JsCtx::kDivOp;
      return c;
    default:
      return c;
  }
}

Context Nudge(Context c) {
  // No quote was seen before the action, so the value can only be unquoted. Other states pass
  // through unchanged.
  if (c.state == State::kBeforeValue) return ValueState(c, Delim::kSpaceOrTagEnd);
  return c;
}

std::expected<Context, std::string> Join(const Context& a, const Context& b) {
  if (a == b) return a;
  if (a.js_ctx != b.js_ctx) {
    Context x = a;
    Context y = b;
    // Giving both copies the same js_ctx makes the comparison test everything else. The result
    // fails only if a '/' comes while the difference matters: after "x" and "x +", a ';' sets
    // js_ctx again and all is well.
    x.js_ctx = y.js_ctx = JsCtx::kUnknown;
    if (x == y) return x;
  }
  if (a.url_part != b.url_part && IsUrlState(a.state)) {
    Context x = a;
    Context y = b;
    // Branches "/a" and "/a?b=1" join to kUnknown. Literal text may follow, and a '#' in it
    // settles the part, but ChainFor refuses an action before that.
    x.url_part = y.url_part = UrlPart::kUnknown;
    if (x == y) return x;
  }
  if (auto joined = JoinInTag(a, b)) return *joined;
  return std::unexpected(
      fmt::format("branches end in different contexts: {} and {}", Describe(a), Describe(b)));
}

}  // namespace html

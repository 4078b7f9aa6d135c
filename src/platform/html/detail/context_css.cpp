// CSS, in <style> and in style attributes: whether the output is in code,
// a string, a url(...) (whose URL is followed as any other) or a comment.

#include <algorithm>

#include "html/detail/context_steps.hpp"

namespace html::detail {
namespace {

// Walks CSS text one token at a time, with the state in the context choosing how the next
// characters are read, and returns the context the text ends in. Because strings, URLs and
// comments may still be open when the text runs out, the state is handed back as it stands and the
// next call resumes inside them. URL contents go to AdvanceUrl, whose failure ends the walk.
bool IsCssIdentChar(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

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
          // The escaped character is skipped too, so an escaped quote in code opens no string.
          i += 2;
        } else if (StartsWithIgnoreCase(s.substr(i), "url(") &&
                   (i == 0 || !IsCssIdentChar(s[i - 1]))) {
          i += 4;
          while (i < s.size() && IsHtmlSpace(s[i])) ++i;
          // Clears what an earlier URL left in the context, so this one is judged from its own
          // start.
          ResetUrl(c);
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
        // FindUnescaped gives the index after the closing quote: for a" read from 0, end is 2 and
        // stop is 1, which keeps the quote out of the URL.
        const std::size_t stop = end == std::string_view::npos ? s.size() : end - 1;
        if (IsUrlState(c.state)) {
          auto url = AdvanceUrl(c, s.substr(i, stop - i));
          if (!url) return url;
          c = *url;
        }
        if (end == std::string_view::npos) return c;
        c.state = State::kCss;
        ResetUrl(c);
        i = end;
        break;
      }
      case State::kCssUrl: {
        std::size_t end = i;
        while (end < s.size() && s[end] != ')') end += s[end] == '\\' ? 2 : 1;
        end = std::min(end, s.size());
        auto url = AdvanceUrl(c, s.substr(i, end - i));
        if (!url) return url;
        c = *url;
        if (end >= s.size()) return c;
        c.state = State::kCss;
        ResetUrl(c);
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

}  // namespace html::detail

/*
 * Reads server replies a line at a time and puts message text into its wire form. ReplyParser
 * keeps a half-read reply between calls and DataEncoder keeps how the last chunk ended, so each
 * must get its input in order, and Finish must follow the last Encode.
 */
#include "smtp/reply.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"

namespace smtp {
namespace {

using base::ascii::IsDigit;

}  // namespace

std::string Reply::Text() const {
  std::string text = std::to_string(code);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += i == 0 ? " " : "\n";
    text += lines[i];
  }
  return text;
}

base::Result<std::optional<Reply>> ReplyParser::Feed(std::string_view line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
      (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
    return base::Fail(fmt::format("smtp: malformed reply line {:?}", line.substr(0, 80)));
  }
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  // Stored lines mean a reply is under way; the first line of a reply has no earlier code to agree
  // with.
  if (!reply_.lines.empty() && code != reply_.code) {
    return base::Fail(
        fmt::format("smtp: reply lines disagree on the code: {} then {}", reply_.code, code));
  }
  reply_.code = code;
  // A bare "354" still stores an empty line, so that lines is never empty once a reply has begun.
  reply_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  if (line.size() > 3 && line[3] == '-') return std::optional<Reply>();
  Reply done = std::move(reply_);
  reply_ = Reply();
  return std::optional<Reply>(std::move(done));
}

base::Result<void> Expect(const Reply& reply, int expected_class) {
  if (reply.code / 100 == expected_class) return {};
  return base::Fail(reply.Text());
}

std::string DataEncoder::Encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (const char c : text) {
    // The CR has already produced the full CR LF. The flag outlives the call, so a pair split
    // between two chunks still gives one line break.
    if (c == '\n' && after_cr_) {  // the second half of a CR LF already sent
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      line_start_ = true;
      continue;
    }
    // line_start_ also carries over: a dot that opens a chunk is doubled only if the text before
    // it ended a line.
    if (line_start_ && c == '.') out.push_back('.');
    out.push_back(c);
    line_start_ = false;
  }
  return out;
}

std::string DataEncoder::Finish() {
  // With no text at all line_start_ is still true, so the data is just ".\r\n". The resets below
  // ready the encoder for another message.
  std::string out = line_start_ ? "" : "\r\n";
  out += ".\r\n";
  line_start_ = true;
  after_cr_ = false;
  return out;
}

base::Result<void> CheckLine(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    return base::Fail("smtp: a line must not contain CR or LF");
  }
  return {};
}

}  // namespace smtp

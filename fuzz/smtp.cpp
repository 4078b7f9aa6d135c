// What crosses an SMTP connection. Replies: the input, cut into lines as the
// client reads them, is fed to the reply parser line by line, each line in a
// buffer of exactly its size so that reading past it is caught. A reply
// holds the lines fed since the last one, under the code they all start with;
// after a refused line the client gives the connection up, so a new parser
// starts. Message data: the input as message text, in two chunks, must reach
// the wire with every line ending in CR LF, no line holding the lone dot that
// ends the data before the end, and nothing else changed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "smtp/reply.hpp"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void CheckReplies(std::string_view input) {
  auto parser = std::make_unique<smtp::ReplyParser>();
  std::vector<std::string> pending;  // the texts of the lines fed since the last reply
  for (std::string_view line : fuzz::Split(input, '\n')) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const auto exact = std::make_unique_for_overwrite<char[]>(line.size());
    std::copy(line.begin(), line.end(), exact.get());
    const auto fed = parser->Feed(std::string_view(exact.get(), line.size()));
    if (!fed) {
      parser = std::make_unique<smtp::ReplyParser>();
      pending.clear();
      continue;
    }
    FUZZ_CHECK(line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]));
    FUZZ_CHECK(line.size() == 3 || line[3] == ' ' || line[3] == '-');
    pending.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    const bool last = line.size() == 3 || line[3] == ' ';
    FUZZ_CHECK(fed->has_value() == last);
    if (!last) continue;
    const smtp::Reply& reply = **fed;
    FUZZ_CHECK(reply.code == (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
    FUZZ_CHECK(reply.lines == pending);
    FUZZ_CHECK(reply.Text().starts_with(std::to_string(reply.code)));
    FUZZ_CHECK(smtp::Expect(reply, reply.code / 100).has_value());
    pending.clear();
  }
}

// The text as a server reads it back: lines split at CR LF, one leading dot
// taken off each, up to the line holding the lone dot.
void CheckData(std::string_view text) {
  smtp::DataEncoder encoder;
  const std::size_t half = text.size() / 2;
  std::string wire = encoder.Encode(text.substr(0, half));
  wire += encoder.Encode(text.substr(half));
  wire += encoder.Finish();

  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\r') FUZZ_CHECK(i + 1 < wire.size() && wire[i + 1] == '\n');
    if (wire[i] == '\n') FUZZ_CHECK(i > 0 && wire[i - 1] == '\r');
  }
  FUZZ_CHECK(wire.ends_with("\r\n"));
  std::string read_back;
  bool ended = false;
  for (std::string_view line :
       fuzz::Split(std::string_view(wire).substr(0, wire.size() - 2), '\n')) {
    FUZZ_CHECK(!ended);  // nothing may follow the end of the data
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == ".") {
      ended = true;
      continue;
    }
    if (line.starts_with('.')) line.remove_prefix(1);
    read_back.append(line).append("\n");
  }
  FUZZ_CHECK(ended);

  // The text with each CR LF, lone CR and lone LF as one line break, and a
  // last line break added where the text had none.
  std::string expected;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      expected.push_back('\n');
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      expected.push_back(text[i]);
    }
  }
  if (!expected.empty() && !expected.ends_with('\n')) expected.push_back('\n');
  FUZZ_CHECK(read_back == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  CheckReplies(input);
  CheckData(input);
  return 0;
}

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace smtp {

// A server's reply: its three-digit code and the text of every line.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;
  // "550 5.1.1 no such user", lines after the first joined by line feeds.
  std::string Text() const;
};

// Collects the lines of one reply ("250-first", "250 last").
class ReplyParser {
 public:
  // Feeds one line without its line ending. Gives the reply once its last
  // line is in; an error for a line that is not part of a valid reply.
  base::Result<std::optional<Reply>> Feed(std::string_view line);

 private:
  Reply reply_;
};

// The reply as an error when its code is not in the expected class
// (2 for 2xx, 3 for 3xx).
base::Result<void> Expect(const Reply& reply, int expected_class);

// Turns message text into the form it takes on the wire between DATA and
// the final dot: every line ends in CR LF (a lone LF or CR becomes CR LF, so
// no other line ending can reach a server that might read it as the end of
// the data) and a line that starts with a dot gets a second one.
class DataEncoder {
 public:
  std::string Encode(std::string_view text);
  // What ends the data: a line break if the text did not end in one, then
  // the line holding the single dot.
  std::string Finish();

 private:
  bool line_start_ = true;
  bool after_cr_ = false;  // a CR ended the last chunk; an LF next belongs to it
};

// Addresses and other command arguments must stay on one line.
base::Result<void> CheckLine(std::string_view text);

}  // namespace smtp

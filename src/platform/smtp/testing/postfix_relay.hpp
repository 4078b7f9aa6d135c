#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/testing/process.hpp"

namespace testing_support {

// Debian's Postfix as the office's mail relay, on a configuration of its
// own: it takes mail from this machine on 127.0.0.1 at port() and relays
// all of it to 127.0.0.1 at `next_hop` (an SmtpPeer, which stands for the
// recipients' servers). Postfix must be started by root; `Start` says why
// when it cannot run.
class PostfixRelay {
 public:
  static std::optional<std::string> WhyNot();
  explicit PostfixRelay(std::uint16_t next_hop);
  PostfixRelay(const PostfixRelay&) = delete;
  PostfixRelay& operator=(const PostfixRelay&) = delete;
  ~PostfixRelay();

  std::uint16_t port() const { return port_; }
  bool running() const { return process_.has_value(); }
  // Its log so far ("postfix/smtp[...]: ... status=sent ...").
  std::string Log() const;

 private:
  TempDir dir_;
  std::uint16_t port_;
  std::optional<ChildProcess> process_;
};

}  // namespace testing_support

// Text from the database on its way into an e-mail's header and envelope.
// The input is cut at "|" into the sender, the recipient, the subject, the
// copy and blind-copy lists (comma-separated), the office's blind copies and a
// value for the body. The service is pointed at a port that cannot exist, so
// a message that is built fails at the dial, before any network: a message
// whose header values or addresses hold a CR or LF must be refused before
// that, and any other must get as far as the dial.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "html/value.hpp"
#include "ruk/email/email_service.hpp"
#include "scratch_dir.hpp"
#include "smtp/message_headers.hpp"

namespace {

std::vector<std::string> Addresses(std::string_view list) {
  std::vector<std::string> addresses;
  if (list.empty()) return addresses;
  for (const std::string_view address : fuzz::Split(list, ',')) addresses.emplace_back(address);
  return addresses;
}

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool AnyHoldsLineBreak(std::span<const std::string> texts) {
  for (const std::string& text : texts) {
    if (HoldsLineBreak(text)) return true;
  }
  return false;
}

struct Service {
  fuzz::ScratchDir templates;
  ruk::email::EmailService service;

  Service() {
    templates.Write("reminder.html", "<p>Dear {{.CustomerName}},</p>\n.a line with a dot\n");
    service.SMTPHost = "127.0.0.1";
    service.SMTPPort = -1;  // refused by the client itself: nothing leaves the process
    service.TemplateDir = templates.path();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service fixture;
  const auto fields = fuzz::Split(fuzz::AsText(data, size), '|', 7);
  const auto field = [&fields](std::size_t i) {
    return i < fields.size() ? fields[i] : std::string_view();
  };
  ruk::email::EmailService service = fixture.service;
  service.FromAddress = std::string(field(0));
  service.InternalBcc = Addresses(field(5));
  const std::string_view to = field(1);
  const std::string_view subject = field(2);
  const std::vector<std::string> cc = Addresses(field(3));
  const std::vector<std::string> bcc = Addresses(field(4));
  const html::Value body(html::Map{{"CustomerName", html::Value(field(6))}});

  const auto sent = service.SendTemplateEmail(to, subject, "reminder.html", body, cc, bcc);
  FUZZ_CHECK(!sent.has_value());  // no server can be reached
  const std::string& message = sent.error().message();
  const bool line_break = HoldsLineBreak(service.FromAddress) || HoldsLineBreak(to) ||
                          HoldsLineBreak(subject) || AnyHoldsLineBreak(cc) ||
                          AnyHoldsLineBreak(bcc) || AnyHoldsLineBreak(service.InternalBcc);
  if (!smtp::IsMailboxAddress(service.FromAddress)) {
    // Refused before anything else: no sender, no message.
    FUZZ_CHECK(message.starts_with("failed to build message: the sender (SMTP_FROM) "));
  } else if (line_break) {
    FUZZ_CHECK(message.starts_with("failed to build message: ") ||
               message.starts_with("failed to add recipient "));
    FUZZ_CHECK(message.ends_with("holds a line break"));
  } else {
    FUZZ_CHECK(message.starts_with("failed to dial SMTP server"));
  }
  return 0;
}

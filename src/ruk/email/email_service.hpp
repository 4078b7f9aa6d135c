#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "html/value.hpp"
#include "ruk/email/unsubscribe_link.hpp"
#include "smtp/client.hpp"
#include "smtp/message_headers.hpp"

namespace ruk::email {

// The office's mail settings, read once and then only read. Sends HTML
// e-mails rendered from the templates under templates/quotes, each with
// blind copies to the office's own mailboxes.
struct EmailService {
  std::string SMTPHost;
  std::int64_t SMTPPort = 25;
  std::string Username;
  std::string Password;
  std::string FromAddress;
  // The office's mailboxes that get a blind copy of every message, ahead
  // of the caller's own blind copies.
  std::vector<std::string> InternalBcc;
  std::filesystem::path TemplateDir = "templates/quotes";
  // Who sends the reminders, for every message's footer: the office's
  // legal name, postal address, phone and (when it wants it shown) its
  // company number. Every template gets them as .Office (Name, Address,
  // Phone, CompanyNumber) beside its own data.
  struct Sender {
    std::string Name;
    std::string Address;
    std::string Phone;
    std::string CompanyNumber;
  } Office;
  // When set, every message offers its recipient a way to stop the
  // reminders: templates get the link as .UnsubscribeURL (empty without
  // one), and the message the headers that mail programs show as an
  // unsubscribe button (List-Unsubscribe with the link and a mailto: to
  // FromAddress, and List-Unsubscribe-Post for a one-click POST).
  std::optional<UnsubscribeLink> Unsubscribe;
  smtp::Timeouts Timeouts;
  // What dates a message (in the process's local zone) and what names it;
  // tests fix both.
  std::function<base::DateTime()> Clock = [] {
    return base::DateTime::Now();
  };
  std::function<base::Result<std::string>(std::string_view sender)> MessageIds = smtp::NewMessageId;

  // The body templateName gives with `data` (and the Office and the
  // unsubscribe link for `recipient` beside it), as a message to
  // `recipient` would carry it; nothing is sent.
  base::Result<std::string> RenderTemplateEmail(std::string_view templateName,
                                                const html::Value& data,
                                                std::string_view recipient = {}) const;

  // Renders templateName with `data` and sends it to `to` and `cc`, with
  // blind copies to InternalBcc and `bcc`. The message is dated when it is
  // built and carries a message id of its own. Nothing is sent when the
  // template fails, or when a header value or an address holds a line
  // break (data from the database must not add headers or commands).
  base::Result<void> SendTemplateEmail(std::string_view to, std::string_view subject,
                                       std::string_view templateName, const html::Value& data,
                                       std::span<const std::string> cc,
                                       std::span<const std::string> bcc) const;

 private:
  // RenderTemplateEmail with the link already made (empty: none).
  base::Result<std::string> RenderWithLink(std::string_view templateName, const html::Value& data,
                                           std::string unsubscribe_url) const;
};

// The process's EmailService, built from the environment on the first call
// (SMTP_HOST, SMTP_PORT, SMTP_USER, SMTP_PASS, SMTP_FROM,
// EMAIL_INTERNAL_BCC, the OFFICE_ settings and the unsubscribe link's);
// later calls return the same one.
const EmailService& GetEmailService();

// The settings as the environment gives them now (an unusable unsubscribe
// setting leaves the link out: start-up refuses to run with one).
EmailService EmailServiceFromEnvironment();

// "a, b, c"
std::string joinAddresses(std::span<const std::string> addresses);

}  // namespace ruk::email

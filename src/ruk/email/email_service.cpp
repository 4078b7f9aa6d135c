#include "ruk/email/email_service.hpp"

#include <fmt/format.h>

#include <charconv>

#include "env/getenv.hpp"
#include "html/template.hpp"
#include "smtp/mime_encoding.hpp"

namespace ruk::email {
namespace {

// A decimal integer with an optional sign, or nothing.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> SplitAddresses(std::string_view text) {
  std::vector<std::string> addresses;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view address = text.substr(0, comma);
    while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
    while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
    if (!address.empty()) addresses.emplace_back(address);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return addresses;
}

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

base::Error Wrap(std::string_view what, const base::Error& cause) {
  return base::Error::Wrap(what, cause);
}

// The message with a body whose label matches its bytes: an all-ASCII body
// goes as it is; one with 8-bit bytes goes as 8bit where the server takes
// 8-bit data (and its lines fit), as quoted-printable everywhere else.
std::string LabelledMessage(std::string_view head, std::string_view body, smtp::Client& client) {
  std::string message(head);
  if (smtp::IsAscii(body)) {
    message.append("\r\n").append(body);
  } else if (client.HasExtension("8BITMIME") && smtp::LinesFitSmtp(body)) {
    message.append("Content-Transfer-Encoding: 8bit\r\n\r\n").append(body);
  } else {
    message.append("Content-Transfer-Encoding: quoted-printable\r\n\r\n")
        .append(smtp::QuotedPrintable(body));
  }
  return message;
}

// `data` with the sender's identity under "Office" and the recipient's
// unsubscribe link under "UnsubscribeURL", when it is a map (keys of its
// own by those names stay).
html::Value WithSender(const html::Value& data, const EmailService::Sender& office,
                       std::string unsubscribe_url) {
  if (data.kind() != html::Kind::kMap) return data;
  html::Map with = data.Entries();
  if (with.Find("Office") == nullptr) {
    with.Set("Office",
             html::Value(html::Map{{"Name", html::Value(office.Name)},
                                   {"Address", html::Value(office.Address)},
                                   {"Phone", html::Value(office.Phone)},
                                   {"CompanyNumber", html::Value(office.CompanyNumber)}}));
  }
  if (with.Find("UnsubscribeURL") == nullptr) {
    with.Set("UnsubscribeURL", html::Value(std::move(unsubscribe_url)));
  }
  return html::Value(std::move(with));
}

}  // namespace

EmailService EmailServiceFromEnvironment() {
  EmailService service;
  service.SMTPHost = env::getEnv("SMTP_HOST", "");
  service.SMTPPort = ParseInteger(env::getEnv("SMTP_PORT", "25")).value_or(25);
  service.Username = env::getEnv("SMTP_USER", "");
  service.Password = env::getEnv("SMTP_PASS", "");
  service.FromAddress = env::getEnv("SMTP_FROM", "");
  service.InternalBcc = SplitAddresses(env::getEnv("EMAIL_INTERNAL_BCC", ""));
  service.Office = {.Name = env::getEnv("OFFICE_NAME", ""),
                    .Address = env::getEnv("OFFICE_ADDRESS", ""),
                    .Phone = env::getEnv("OFFICE_PHONE", ""),
                    .CompanyNumber = env::getEnv("OFFICE_COMPANY_NUMBER", "")};
  if (auto link = UnsubscribeLinkFromEnvironment(); link) service.Unsubscribe = std::move(*link);
  return service;
}

const EmailService& GetEmailService() {
  static const EmailService instance = EmailServiceFromEnvironment();
  return instance;
}

std::string joinAddresses(std::span<const std::string> addresses) {
  std::string joined;
  for (const std::string& address : addresses) {
    if (!joined.empty()) joined += ", ";
    joined += address;
  }
  return joined;
}

base::Result<std::string> EmailService::RenderTemplateEmail(std::string_view templateName,
                                                            const html::Value& data,
                                                            std::string_view recipient) const {
  return RenderWithLink(
      templateName, data,
      Unsubscribe && !recipient.empty() ? Unsubscribe->URLFor(recipient) : std::string());
}

base::Result<std::string> EmailService::RenderWithLink(std::string_view templateName,
                                                       const html::Value& data,
                                                       std::string unsubscribe_url) const {
  // Read afresh on every call, alone: only the engine's own functions.
  const std::filesystem::path file = TemplateDir / templateName;
  html::Set templates(file.filename().string());
  if (auto parsed = templates.ParseFile(file); !parsed) {
    return base::Fail(Wrap("failed to parse template", parsed.error()));
  }
  html::StringWriter rendered_body;
  if (auto rendered =
          templates.Execute(rendered_body, WithSender(data, Office, std::move(unsubscribe_url)));
      !rendered) {
    return base::Fail(Wrap("failed to execute template", rendered.error()));
  }
  return rendered_body.text();
}

base::Result<void> EmailService::SendTemplateEmail(std::string_view to, std::string_view subject,
                                                   std::string_view templateName,
                                                   const html::Value& data,
                                                   std::span<const std::string> cc,
                                                   std::span<const std::string> bcc) const {
  std::vector<std::string> blind_copies = InternalBcc;
  blind_copies.insert(blind_copies.end(), bcc.begin(), bcc.end());

  // The link names `to`: a copy's recipient who follows it unsubscribes
  // the customer, as forwarding the message would let anyone do. Made once,
  // for the body and the header.
  const std::string unsubscribe_url = Unsubscribe ? Unsubscribe->URLFor(to) : std::string();
  auto rendered_body = RenderWithLink(templateName, data, unsubscribe_url);
  if (!rendered_body) return std::unexpected(rendered_body.error());

  // Without a sender that is an address, relays take the message all the
  // same and the customer sees no sender: refused before anything is sent.
  if (!smtp::IsMailboxAddress(FromAddress)) {
    return base::Fail(
        fmt::format("failed to build message: the sender (SMTP_FROM) {:?} is not an e-mail address",
                    FromAddress));
  }
  const std::string cc_header = joinAddresses(cc);
  const std::string date = smtp::FormatMessageDate(Clock());
  const auto message_id = MessageIds(FromAddress);
  if (!message_id) return base::Fail(Wrap("failed to build message", message_id.error()));
  const std::string list_unsubscribe =
      Unsubscribe ? fmt::format("<{}>,\r\n <{}>", unsubscribe_url, UnsubscribeMailto(FromAddress))
                  : std::string();
  const std::pair<std::string_view, std::string_view> headers[] = {
      {"From", FromAddress},
      {"To", to},
      {"Cc", cc_header},
      {"Subject", subject},
      {"Date", date},
      {"Message-ID", *message_id},
      {"List-Unsubscribe", list_unsubscribe},
      {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"},
      {"MIME-Version", "1.0"},
      {"Content-Type", "text/html; charset=\"UTF-8\""},
  };
  std::string head;
  for (const auto& [name, value] : headers) {
    if (name == "Cc" && cc.empty()) continue;
    if (name.starts_with("List-Unsubscribe") && !Unsubscribe) continue;
    if (name == "List-Unsubscribe") {
      // Folded between its two links, which it alone may be.
      head += fmt::format("{}: {}\r\n", name, value);
      continue;
    }
    if (HoldsLineBreak(value)) {
      return base::Fail(
          fmt::format("failed to build message: the {} header holds a line break", name));
    }
    // A subject beyond ASCII travels as encoded words, which every relay
    // carries; the addresses need SMTPUTF8 (checked with the envelope).
    head += fmt::format("{}: {}\r\n", name,
                        name == "Subject" ? smtp::EncodeHeaderValue(value) : std::string(value));
  }
  const std::string& body = *rendered_body;

  std::vector<std::string> recipients{std::string(to)};
  recipients.insert(recipients.end(), cc.begin(), cc.end());
  recipients.insert(recipients.end(), blind_copies.begin(), blind_copies.end());
  for (const std::string& recipient : recipients) {
    if (HoldsLineBreak(recipient)) {
      return base::Fail(
          fmt::format("failed to add recipient {:?}: the address holds a line break", recipient));
    }
  }

  auto client = smtp::Client::Dial(SMTPHost, SMTPPort, Timeouts);
  if (!client) return base::Fail(Wrap("failed to dial SMTP server", client.error()));
  // Every way out after the greeting ends with QUIT; the step's own error
  // is what the call returns.
  const auto failed = [&client](std::string_view what, const base::Error& cause) {
    client->QuitAfterFailure();
    return base::Fail(Wrap(what, cause));
  };
  if (!Username.empty() || !Password.empty()) {
    if (client->HasExtension("STARTTLS")) {
      if (auto tls = client->StartTls(SMTPHost); !tls)
        return failed("failed to start TLS", tls.error());
    }
    if (auto auth = client->AuthPlain(SMTPHost, Username, Password); !auth) {
      return failed("failed to authenticate", auth.error());
    }
  }
  if (auto from = client->Mail(FromAddress); !from) {
    return failed("failed to set from address", from.error());
  }
  for (const std::string& recipient : recipients) {
    if (auto added = client->Rcpt(recipient); !added) {
      return failed(fmt::format("failed to add recipient {}", recipient), added.error());
    }
  }
  if (auto data_started = client->Data(); !data_started) {
    return failed("failed to get data writer", data_started.error());
  }
  if (auto written = client->WriteData(LabelledMessage(head, body, *client)); !written) {
    return failed("failed to write message", written.error());
  }
  if (auto closed = client->EndData(); !closed)
    return failed("failed to close writer", closed.error());
  return client->Quit();
}

}  // namespace ruk::email

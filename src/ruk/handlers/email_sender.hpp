/*
 * Puts a one-method interface between its callers and the e-mail service, with an adapter that
 * passes each call on unchanged and returns the service's result as its own.
 */
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "html/value.hpp"
#include "ruk/email/email_service.hpp"

namespace ruk::handlers {

// What the follow-up needs of the e-mail service: one templated e-mail.
class EmailSender {
 public:
  // Lets an implementation be destroyed through a pointer to EmailSender.
  virtual ~EmailSender() = default;
  virtual base::Result<void> SendTemplateEmail(std::string_view to, std::string_view subject,
                                               std::string_view templateName,
                                               const html::Value& data,
                                               std::span<const std::string> cc,
                                               std::span<const std::string> bcc) const = 0;
};

// The e-mail service as EmailSender.
class EmailServiceAsSender final : public EmailSender {
 public:
  explicit EmailServiceAsSender(const email::EmailService& service) : service_(service) {}
  base::Result<void> SendTemplateEmail(std::string_view to, std::string_view subject,
                                       std::string_view templateName, const html::Value& data,
                                       std::span<const std::string> cc,
                                       std::span<const std::string> bcc) const override {
    // The recipients and texts are passed on as views, so the caller's data must stay alive until
    // the call returns.
    return service_.SendTemplateEmail(to, subject, templateName, data, cc, bcc);
  }

 private:
  // Borrowed, not owned: the service must outlive this adapter.
  const email::EmailService& service_;
};

}  // namespace ruk::handlers

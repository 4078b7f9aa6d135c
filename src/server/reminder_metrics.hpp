#pragma once

#include <array>
#include <string_view>

#include "metrics/metrics.hpp"
#include "ruk/handlers/email_sender.hpp"
#include "ruk/handlers/reminder_observer.hpp"

namespace server {

// What the reminder runs and their e-mails do, as metrics: runs by trigger
// and their duration, the time of the last run that went through without a
// failure, each due reminder by kind and outcome, and each e-mail's send
// time and the step at which a send failed.
class ReminderMetrics final : public ruk::handlers::ReminderObserver {
 public:
  enum class Trigger { kDaily, kMinute };

  explicit ReminderMetrics(metrics::Registry& registry);

  void OnReminder(ruk::handlers::QuoteReminderType kind,
                  ruk::handlers::ReminderOutcome outcome) const override;
  // A run that ended after `seconds`; `clean` when nothing in it failed.
  void OnRun(Trigger trigger, double seconds, bool clean) const;
  // One e-mail sent, or failed at `failed_step` ("dial", "tls", "auth",
  // "mail", "rcpt", "data", "write", "end", "quit", "template"; empty when
  // it went out), after `seconds`.
  void OnSend(double seconds, std::string_view failed_step) const;

 private:
  static constexpr std::size_t kKinds = 3, kOutcomes = 5, kSteps = 10;
  std::array<metrics::Counter*, kKinds * kOutcomes> reminders_{};
  std::array<metrics::Counter*, 2> runs_{};
  std::array<metrics::Histogram*, 2> run_seconds_{};
  metrics::Gauge& last_success_;
  metrics::Histogram& send_seconds_;
  std::array<metrics::Counter*, kSteps> send_failures_{};
};

// `inner`, with every send timed and its failing step counted in `metrics`.
class MeasuredSender final : public ruk::handlers::EmailSender {
 public:
  MeasuredSender(const ruk::handlers::EmailSender& inner, const ReminderMetrics& metrics)
      : inner_(inner), metrics_(metrics) {}
  base::Result<void> SendTemplateEmail(std::string_view to, std::string_view subject,
                                       std::string_view templateName, const html::Value& data,
                                       std::span<const std::string> cc,
                                       std::span<const std::string> bcc) const override;

 private:
  const ruk::handlers::EmailSender& inner_;
  const ReminderMetrics& metrics_;
};

}  // namespace server

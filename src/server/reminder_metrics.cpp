/*
 * Turns the events of reminder runs and e-mail sends into counters, histograms and a gauge. The
 * constructor registers every label combination and keeps pointers to them, so that the On...
 * methods just work out an index and add. MeasuredSender wraps another sender, times the call,
 * derives the failed step from the error text and passes both to OnSend. The registry must outlive
 * the metrics object, and the wrapped sender and the metrics must outlive the wrapper.
 */
#include "server/reminder_metrics.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace server {
namespace {

using ruk::handlers::QuoteReminderType;
using ruk::handlers::ReminderOutcome;

// Indexed by the reminder kind less one, as the kinds count from 1: kind 2 is "SecondReminder".
constexpr std::array<std::string_view, 3> kKindNames = {"FirstReminder", "SecondReminder",
                                                        "ThirdReminder"};
// Indexed by the numeric value of ReminderOutcome, so the order must follow that enum. A new
// outcome needs a name here and a larger kOutcomes.
constexpr std::array<std::string_view, 5> kOutcomeNames = {"sent", "failed", "already_sent",
                                                           "held_elsewhere", "opted_out"};
// In the order of the Trigger enum.
constexpr std::array<std::string_view, 2> kTriggerNames = {"daily", "minute"};
// The position here is also the position in send_failures_. OnSend searches by name, so a step
// returned by FailedStep but absent from this list would not be counted.
constexpr std::array<std::string_view, 10> kStepNames = {
    "template", "dial", "tls", "auth", "mail", "rcpt", "data", "write", "end", "quit"};

// The step an e-mail failed at, from the fixed beginning of its error text;
// an unwrapped error is QUIT's.
std::string_view FailedStep(std::string_view message) {
  // These must agree with the wording of the sender's errors: a reworded one would fall through to
  // "quit". No prefix begins another, so their order does not matter.
  constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"failed to parse template", "template"}, {"failed to execute template", "template"},
      {"failed to build message", "template"},  {"failed to dial SMTP server", "dial"},
      {"failed to start TLS", "tls"},           {"failed to authenticate", "auth"},
      {"failed to set from address", "mail"},   {"failed to add recipient", "rcpt"},
      {"failed to get data writer", "data"},    {"failed to write message", "write"},
      {"failed to close writer", "end"},
  };
  for (const auto& [prefix, step] : kPrefixes) {
    if (message.starts_with(prefix)) return step;
  }
  return "quit";
}

}  // namespace

ReminderMetrics::ReminderMetrics(metrics::Registry& registry)
    : last_success_(registry.NewGauge(
          "ruk_reminder_last_success_timestamp_seconds",
          "When the last reminder run that went through without a failure ended, in seconds "
          "since the epoch (0: none yet).")),
      send_seconds_(registry.NewHistogram("ruk_smtp_send_duration_seconds",
                                          "Time to render and send one e-mail, failed or not.",
                                          metrics::DurationBuckets())) {
  for (std::size_t trigger = 0; trigger < kTriggerNames.size(); ++trigger) {
    const metrics::Labels labels = {{"trigger", std::string(kTriggerNames[trigger])}};
    runs_[trigger] = &registry.NewCounter("ruk_reminder_runs_total",
                                          "Reminder runs ended, by what started them.", labels);
    run_seconds_[trigger] = &registry.NewHistogram(
        "ruk_reminder_run_duration_seconds", "How long reminder runs took, by what started them.",
        metrics::DurationBuckets(), labels);
  }
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    for (std::size_t outcome = 0; outcome < kOutcomes; ++outcome) {
      // One flat array, a row of five outcomes per kind: the second kind (1) with "held_elsewhere"
      // (3) is at 1 * 5 + 3 = 8.
      reminders_[kind * kOutcomes + outcome] = &registry.NewCounter(
          "ruk_reminder_emails_total",
          "Due reminders by kind and outcome: sent (and recorded), failed, skipped as already "
          "sent, skipped as being sent by another run.",
          {{"kind", std::string(kKindNames[kind])},
           {"outcome", std::string(kOutcomeNames[outcome])}});
    }
  }
  for (std::size_t step = 0; step < kSteps; ++step) {
    send_failures_[step] = &registry.NewCounter(
        "ruk_smtp_send_failures_total", "E-mails that could not be sent, by the step that failed.",
        {{"step", std::string(kStepNames[step])}});
  }
}

void ReminderMetrics::OnReminder(QuoteReminderType kind, ReminderOutcome outcome) const {
  // Unsigned, so a kind of 0 wraps round to a huge number and the one comparison below turns away
  // both 0 and anything above 3.
  const auto k = static_cast<std::size_t>(kind) - 1;
  if (k >= kKinds) return;
  reminders_[k * kOutcomes + static_cast<std::size_t>(outcome)]->Add();
}

// A run with failures still counts and is timed, but leaves the last success where it was, so the
// gauge's age shows how long runs have been failing.
void ReminderMetrics::OnRun(Trigger trigger, double seconds, bool clean) const {
  const auto t = static_cast<std::size_t>(trigger);
  runs_[t]->Add();
  run_seconds_[t]->Observe(seconds);
  if (clean) {
    // Wall-clock time, since the value is a date, cut to whole seconds.
    last_success_.Set(std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
  }
}

// The time is recorded for failed sends too. A step that is not in kStepNames adds to no failure
// counter.
void ReminderMetrics::OnSend(double seconds, std::string_view failed_step) const {
  send_seconds_.Observe(seconds);
  if (failed_step.empty()) return;
  for (std::size_t step = 0; step < kSteps; ++step) {
    if (kStepNames[step] == failed_step) send_failures_[step]->Add();
  }
}

base::Result<void> MeasuredSender::SendTemplateEmail(std::string_view to, std::string_view subject,
                                                     std::string_view templateName,
                                                     const html::Value& data,
                                                     std::span<const std::string> cc,
                                                     std::span<const std::string> bcc) const {
  // The steady clock is not moved by changes to the system time, which could otherwise give a
  // negative duration.
  const auto started = std::chrono::steady_clock::now();
  auto sent = inner_.SendTemplateEmail(to, subject, templateName, data, cc, bcc);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // FailedStep returns views of string literals, so the step does not depend on the life of the
  // error message. The result itself goes back to the caller unchanged.
  metrics_.OnSend(seconds, sent ? std::string_view() : FailedStep(sent.error().message()));
  return sent;
}

}  // namespace server

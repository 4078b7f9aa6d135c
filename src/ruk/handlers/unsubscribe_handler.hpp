#pragma once

// The page an unsubscribe link opens, on the public web front. A GET only
// asks (link scanners fetch every link in a message); a POST, from the
// page's button or a mail program's one-click request, records the
// opt-out. The token is the proof: no login, no look-up.

#include <functional>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "html/value.hpp"
#include "http/response_writer.hpp"
#include "ruk/db/opt_outs.hpp"
#include "ruk/email/unsubscribe_link.hpp"
#include "ruk/handlers/quotes_handler.hpp"

namespace ruk::handlers {

// Records that `address` asked for no more reminders; gives whether it had
// not already.
using OptOutRecorder = std::function<base::Result<bool>(
    const base::Context& ctx, std::string_view address, db::OptOutSource source)>;

class UnsubscribeHandler {
 public:
  // The page template, relative to the templates directory.
  static constexpr std::string_view kPage = "unsubscribe/index.html";
  // Bodies beyond this are refused unread: a form's or a one-click
  // request's is a few dozen bytes.
  static constexpr std::size_t kMaxBody = 8 * 1024;

  // Without `link` (the office set none up) every request is told that
  // unsubscribing by link is not available. `office` is what the page
  // shows of the office (Name, Address, Phone, CompanyNumber). `link` and
  // `pages` must outlive the handler.
  UnsubscribeHandler(const email::UnsubscribeLink* link, OptOutRecorder record,
                     const PageRenderer& pages, html::Value office);

  // GET and HEAD ask, POST records; other methods get 405.
  void Serve(http::ResponseWriter& writer, http::Request& request) const;

 private:
  void Reply(http::ResponseWriter& writer, int status, std::string_view state,
             std::string_view address = {}, std::string_view action = {}) const;

  const email::UnsubscribeLink* link_;
  OptOutRecorder record_;
  const PageRenderer& pages_;
  html::Value office_;
};

// The office as the unsubscribe page shows it.
html::Value OfficeOnPage(const email::EmailService::Sender& office);

// The states of the page, and what the page template gets for one.
inline constexpr std::string_view kUnsubscribeStates[] = {"confirm", "done", "refused",
                                                          "unavailable", "failed"};
html::Value UnsubscribePageData(std::string_view state, std::string_view address,
                                std::string_view action, const html::Value& office);

}  // namespace ruk::handlers

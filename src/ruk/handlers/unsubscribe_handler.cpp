/*
 * Serves an unsubscribe link: Serve checks the method, verifies the token from the query, and then
 * either asks for confirmation or records the opt-out, while Reply renders each outcome as the
 * same template in a different state. The order in Serve matters: the caching, referrer and
 * framing headers are set before a page is written, and the recorder is reached only by a POST
 * whose token verified and whose body is within the limit. Both methods are const, so nothing is
 * carried in the handler from one request to the next.
 */
#include "ruk/handlers/unsubscribe_handler.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "http/form.hpp"

namespace ruk::handlers {

UnsubscribeHandler::UnsubscribeHandler(const email::UnsubscribeLink* link, OptOutRecorder record,
                                       const PageRenderer& pages, html::Value office)
    : link_(link), record_(std::move(record)), pages_(pages), office_(std::move(office)) {
}

html::Value OfficeOnPage(const email::EmailService::Sender& office) {
  return html::Value(html::Map{{"Name", html::Value(office.Name)},
                               {"Address", html::Value(office.Address)},
                               {"Phone", html::Value(office.Phone)},
                               {"CompanyNumber", html::Value(office.CompanyNumber)}});
}

html::Value UnsubscribePageData(std::string_view state, std::string_view address,
                                std::string_view action, const html::Value& office) {
  return html::Value(html::Map{{"State", html::Value(std::string(state))},
                               {"Address", html::Value(std::string(address))},
                               {"Action", html::Value(std::string(action))},
                               {"Office", office}});
}

void UnsubscribeHandler::Reply(http::ResponseWriter& writer, int status, std::string_view state,
                               std::string_view address, std::string_view action) const {
  // The page is rendered into memory first, so that a template failing halfway can still be
  // answered with a 500; after WriteHeader the status could no longer change.
  html::StringWriter page;
  if (auto rendered =
          pages_.Render(page, kPage, UnsubscribePageData(state, address, action, office_));
      !rendered) {
    return http::ErrorReply(writer, rendered.error().message(), 500);
  }
  writer.Header().Set("Content-Type", "text/html; charset=utf-8");
  writer.WriteHeader(status);
  (void)writer.Write(page.text());
}

void UnsubscribeHandler::Serve(http::ResponseWriter& writer, http::Request& request) const {
  const bool post = request.method == "POST";
  if (!post && request.method != "GET" && request.method != "HEAD") {
    writer.Header().Set("Allow", "GET, HEAD, POST");
    return http::ErrorReply(writer, "405 method not allowed", 405);
  }
  // The token in the address bar must not travel on as a referrer, and no
  // cache may keep a page that names a customer.
  writer.Header().Set("Cache-Control", "no-store");
  writer.Header().Set("Referrer-Policy", "no-referrer");
  // Another site must not frame the button to have it pressed unawares.
  writer.Header().Set("X-Frame-Options", "SAMEORIGIN");
  if (link_ == nullptr) return Reply(writer, 404, "unavailable");

  // A query without the field gives empty text, which goes through Verify like any other token and
  // ends at the "refused" page.
  const std::string token =
      http::UrlEncodedValue(request.raw_query, email::UnsubscribeLink::kTokenField).value_or("");
  const auto address = link_->Tokens().Verify(token);
  if (!address) return Reply(writer, 400, "refused");
  if (!post) {
    // A relative action keeps the page's own path, whatever prefix the web
    // front puts before it.
    return Reply(writer, 200, "confirm", *address,
                 fmt::format("?{}={}", email::UnsubscribeLink::kTokenField, token));
  }
  // Checked before the body is parsed: 8192 bytes pass, 8193 do not.
  if (request.body.size() > kMaxBody) {
    return http::ErrorReply(writer, "413 Request Entity Too Large", 413);
  }
  // A mail program's one-click request says so in its body; anything else
  // is the page's button.
  const bool one_click = http::FormValue(request.headers.Get("Content-Type").value_or(""),
                                         request.body, "List-Unsubscribe") == "One-Click";
  const db::OptOutSource source = one_click ? db::OptOutSource::kOneClick : db::OptOutSource::kLink;
  const auto recorded = record_(request.context, *address, source);
  if (!recorded) {
    base::Logf(base::Priority::kError, "Could not record the opt-out of {} ({}): {}", *address,
               db::OptOutSourceName(source), recorded.error().message());
    return Reply(writer, 500, "failed", *address);
  }
  // False means that the address had opted out before. Only a new opt-out is logged, yet both
  // cases go on to "done", so pressing the button twice looks the same to the customer.
  if (*recorded) {
    base::Logf("Recorded the opt-out of {} ({})", *address, db::OptOutSourceName(source));
  }
  Reply(writer, 200, "done", *address);
}

}  // namespace ruk::handlers

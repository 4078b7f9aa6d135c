// What the public unsubscribe page reads from anyone: the query string (its
// token), the Content-Type and the body of a POST. The input is cut at the
// first two "|" into the three. Whatever they hold:
// - a token is accepted only as the office would have made it for the
//   address it names (one address, one spelling), and only when short;
// - the form readers end, and what they find is a value the text held.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "http/form.hpp"
#include "ruk/email/unsubscribe_link.hpp"

namespace {

const ruk::email::UnsubscribeTokens& Tokens() {
  static const ruk::email::UnsubscribeTokens tokens =
      *ruk::email::UnsubscribeTokens::New({"a secret of the office for fuzzing"});
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pieces = fuzz::Split(fuzz::AsText(data, size), '|', 3);
  const std::string_view query = pieces[0];
  const std::string_view content_type = pieces.size() > 1 ? pieces[1] : "";
  const std::string_view body = pieces.size() > 2 ? pieces[2] : "";

  const auto token = http::UrlEncodedValue(query, ruk::email::UnsubscribeLink::kTokenField);
  FUZZ_CHECK(!token || token->size() <= query.size());
  // The raw query as a token too: a forger's most direct attempt.
  const std::string decoded = token.value_or("");
  for (const std::string_view candidate : {std::string_view(decoded), query}) {
    const auto address = Tokens().Verify(candidate);
    if (!address) continue;
    FUZZ_CHECK(candidate.size() <= ruk::email::UnsubscribeTokens::kMaxTokenLength);
    FUZZ_CHECK(Tokens().Make(*address) == candidate);
  }

  const auto value = http::FormValue(content_type, body, "List-Unsubscribe");
  FUZZ_CHECK(!value || value->size() <= body.size());
  return 0;
}

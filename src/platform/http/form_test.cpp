/*
 * Checks both form readers with tables of inputs and expected results, where nullopt stands for no
 * usable field. The first test calls UrlEncodedValue directly; the second goes through FormValue,
 * so the choice by content type and the multipart parsing are covered together.
 */
#include "http/form.hpp"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(FormTest, UrlEncodedFieldsAreFoundAndDecoded) {
  struct Case {
    std::string_view text;
    std::string_view name;
    std::optional<std::string> value;
  };
  // The second row has `token` twice, and the first one wins. The row with "tokens" and "xtoken"
  // shows that a name must match whole.
  const Case cases[] = {
      {"token=abc.def", "token", "abc.def"},
      {"a=1&token=x%2By+z&token=second", "token", "x+y z"},
      {"List-Unsubscribe=One-Click", "List-Unsubscribe", "One-Click"},
      {"List%2DUnsubscribe=One%2DClick", "List-Unsubscribe", "One-Click"},
      {"token", "token", ""},
      {"token=", "token", ""},
      {"tokens=1&xtoken=2", "token", std::nullopt},
      {"token=%zz", "token", std::nullopt},
      {"token=%4", "token", std::nullopt},
      {"", "token", std::nullopt},
      {"&&=&token=1", "token", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlEncodedValue(c.text, c.name), c.value) << c.text;
  }
}

TEST(FormTest, BodiesAreReadByTheirContentType) {
  // The first part's content is the very name being looked up, so a reader that searched contents
  // instead of part headers would go wrong.
  const std::string multipart =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"other\"\r\n\r\n"
      "List-Unsubscribe\r\n"
      "--XyZ\r\n"
      "content-disposition: form-data; name=\"List-Unsubscribe\"\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "One-Click\r\n"
      "--XyZ--\r\n";
  struct Case {
    std::string_view content_type;
    std::string_view body;
    std::optional<std::string> value;
  };
  // Cutting at 120 bytes ends the text inside the second part's Content-Disposition line, so no
  // later delimiter closes that part.
  const Case cases[] = {
      {"application/x-www-form-urlencoded", "List-Unsubscribe=One-Click", "One-Click"},
      {"Application/X-WWW-Form-Urlencoded; charset=UTF-8", "List-Unsubscribe=One-Click",
       "One-Click"},
      {"multipart/form-data; boundary=XyZ", multipart, "One-Click"},
      {"multipart/form-data; boundary=\"XyZ\"", multipart, "One-Click"},
      // The same bytes under another boundary, cut short, or as plain text.
      {"multipart/form-data; boundary=Other", multipart, std::nullopt},
      {"multipart/form-data; boundary=XyZ", std::string_view(multipart).substr(0, 120),
       std::nullopt},
      {"multipart/form-data", multipart, std::nullopt},
      {"text/plain", "List-Unsubscribe=One-Click", std::nullopt},
      {"", "List-Unsubscribe=One-Click", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormValue(c.content_type, c.body, "List-Unsubscribe"), c.value) << c.content_type;
  }
}

}  // namespace
}  // namespace http

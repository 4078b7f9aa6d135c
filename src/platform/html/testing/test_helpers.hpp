#pragma once

// Helpers shared by the engine's tests.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "html/template.hpp"

namespace html::testing {

// Parses `text` as the template "t" of a set of its own and runs it; the
// output, or the error's text.
inline base::Result<std::string> TryRender(std::string_view text, const Value& data = {},
                                           FuncMap funcs = {}) {
  Set set("t", std::move(funcs));
  if (auto parsed = set.Parse("t", text); !parsed) return std::unexpected(parsed.error());
  StringWriter out;
  if (auto run = set.Execute(out, data); !run) return std::unexpected(run.error());
  return out.text();
}

// The output, or "ERROR: " and the error's text, so that tables can expect
// either.
inline std::string Render(std::string_view text, const Value& data = {}, FuncMap funcs = {}) {
  auto out = TryRender(text, data, std::move(funcs));
  return out ? *out : "ERROR: " + out.error().message();
}

}  // namespace html::testing

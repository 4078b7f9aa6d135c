#pragma once

#include <string>

#include "base/error.hpp"
#include "html/detail/ast.hpp"
#include "html/template.hpp"

namespace html::detail {

// How deep templates may call one another (recursion included).
inline constexpr int kMaxCallDepth = 256;

// Runs `tree`, which escaping has prepared, with `data` as its dot and `$`.
base::Result<void> ExecuteTree(const Tree& tree, Writer& out, const Value& data);

// "template: SOURCE:LINE: " and, when the template was defined inside
// another one's text, "in "NAME": ".
std::string ErrorPrefix(const Tree& tree, int line);

}  // namespace html::detail

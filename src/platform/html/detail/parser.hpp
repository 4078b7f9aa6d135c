#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "html/detail/ast.hpp"
#include "html/template.hpp"

namespace html::detail {

// Parses `text` as the template `name`. The result holds the templates it
// defines, in the order they appear, followed by `name` itself. Function
// names are resolved against `funcs` and the built-ins now; an unknown one
// is an error "template: NAME:LINE: function "f" not defined".
base::Result<std::vector<std::unique_ptr<Tree>>> ParseTemplates(std::string_view name,
                                                                std::string_view text,
                                                                const FuncMap& funcs);

}  // namespace html::detail

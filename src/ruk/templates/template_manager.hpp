#pragma once

// The registry of the web front's page templates: every page is read and
// checked once at start-up, then only rendered.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "html/template.hpp"
#include "html/value.hpp"

namespace ruk::templates {

// Every page of the web front, relative to the templates directory, in the
// order they are loaded. All of them must exist.
inline constexpr std::array<std::string_view, 28> kPages = {
    "index.html",
    "customers/index.html",
    "customers/show.html",
    "customers/form.html",
    "customers/table.html",
    "products/index.html",
    "products/show.html",
    "products/form.html",
    "products/table.html",
    "purchase-orders/index.html",
    "purchase-orders/show.html",
    "purchase-orders/form.html",
    "purchase-orders/table.html",
    "enquiries/index.html",
    "enquiries/show.html",
    "enquiries/form.html",
    "enquiries/table.html",
    "documents/index.html",
    "documents/show.html",
    "documents/table.html",
    "documents/view.html",
    "documents/quote-view.html",
    "documents/invoice-view.html",
    "documents/purchase-order-view.html",
    "documents/orderack-view.html",
    "documents/packinglist-view.html",
    "quotes/index.html",
    "unsubscribe/index.html",
};

// The document views, which "documents/view.html" shows as well as being
// pages of their own.
inline constexpr std::array<std::string_view, 5> kDocumentViews = {
    "documents/quote-view.html",          "documents/invoice-view.html",
    "documents/purchase-order-view.html", "documents/orderack-view.html",
    "documents/packinglist-view.html",
};

struct TemplateManager {
  // Page path ("quotes/index.html") to the page's own set, which holds the
  // layouts, the partials and the page's files, so that pages may define the
  // same block names without clashing. Filled once, then only read.
  std::map<std::string, html::Set, std::less<>> templates;

  // Runs the template "base" of page `name` with `data`, writing to `w` as
  // the page is produced. An unknown page writes nothing.
  base::Result<void> Render(html::Writer& w, std::string_view name, const html::Value& data) const;
  // Works out how page `name` escapes and what its "base" calls, as its
  // first Render would, without running it: a call of a template that no
  // file defines (a partial gone missing) is found now rather than by a
  // request. The error names the page.
  base::Result<void> Prepare(std::string_view name) const;
};

// Reads and parses every page under `templates_dir`. The first file that
// cannot be read or parsed fails the whole load with an error naming it.
base::Result<TemplateManager> NewTemplateManager(const std::filesystem::path& templates_dir);

}  // namespace ruk::templates

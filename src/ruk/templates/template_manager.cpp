/*
 * Loads each page of kPages into a template set of its own and renders pages by name.
 * NewTemplateManager lists the layouts and partials once; LoadPage then parses them with the
 * page's own files, in the order PageFiles gives, and the first file that cannot be read or parsed
 * fails the whole load. Render and Prepare look the set up by page path and work on its "base"
 * template, so an unknown name is an error.
 */
#include "ruk/templates/template_manager.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/quote.hpp"
#include "ruk/templates/page_funcs.hpp"
#include "ruk/templates/template_files.hpp"

namespace ruk::templates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTableFile = "table.html";
constexpr std::string_view kDocumentView = "documents/view.html";

// Layouts and partials first, so the page's own definitions, parsed later,
// win over theirs.
std::vector<fs::path> PageFiles(const fs::path& templates_dir, std::string_view page,
                                const std::vector<fs::path>& shared) {
  std::vector<fs::path> files = shared;
  const fs::path page_file = templates_dir / page;
  files.push_back(page_file);
  if (page_file.filename() == "index.html") {
    // The table is optional and comes after the page: customers/index.html is followed by
    // customers/table.html if that exists.
    if (fs::path table = page_file.parent_path() / kTableFile; FileExists(table)) {
      files.push_back(std::move(table));
    }
  }
  if (page == kDocumentView) {
    for (const std::string_view view : kDocumentViews) {
      // Views that do not exist are passed over without an error.
      if (fs::path file = templates_dir / view; FileExists(file)) files.push_back(std::move(file));
    }
  }
  return files;
}

base::Result<html::Set> LoadPage(const fs::path& templates_dir, std::string_view page,
                                 const std::vector<fs::path>& shared, const html::FuncMap& funcs) {
  // Named after the last part of the path, so customers/index.html gives a set called
  // "index.html".
  html::Set set(fs::path(page).filename().string(), funcs);
  for (const fs::path& file : PageFiles(templates_dir, page, shared)) {
    const auto text = ReadTemplateFile(file);
    if (!text) return std::unexpected(text.error());
    // The engine names a template by its base name only, and six pages are
    // called "index.html"; the path says which one is broken.
    if (auto parsed = set.Parse(file.filename().string(), *text); !parsed) {
      return std::unexpected(base::Error::Wrap(file.string(), parsed.error()));
    }
  }
  return set;
}

}  // namespace

base::Result<void> TemplateManager::Render(html::Writer& w, std::string_view name,
                                           const html::Value& data) const {
  const auto it = templates.find(name);
  if (it == templates.end()) {
    return base::Fail(fmt::format("template not found: {}", base::Quote(name)));
  }
  return it->second.ExecuteTemplate(w, "base", data);
}

base::Result<void> TemplateManager::Prepare(std::string_view name) const {
  const auto it = templates.find(name);
  if (it == templates.end()) {
    return base::Fail(fmt::format("template not found: {}", base::Quote(name)));
  }
  if (auto prepared = it->second.Prepare("base"); !prepared) {
    // Adds the page path, since "base" is the same name in every set.
    return std::unexpected(base::Error::Wrap(it->first, prepared.error()));
  }
  return {};
}

base::Result<TemplateManager> NewTemplateManager(const fs::path& templates_dir) {
  std::vector<fs::path> shared = ListHtmlFiles(templates_dir / "layouts");
  const std::vector<fs::path> partials = ListHtmlFiles(templates_dir / "partials");
  // Partials follow layouts, so on a clash of names a partial's definition is the later one.
  shared.insert(shared.end(), partials.begin(), partials.end());

  const html::FuncMap funcs = PageFuncs();
  TemplateManager manager;
  for (const std::string_view page : kPages) {
    auto set = LoadPage(templates_dir, page, shared, funcs);
    // One broken page stops the load, so a manager that is returned holds every page.
    if (!set) return std::unexpected(set.error());
    manager.templates.emplace(std::string(page), std::move(*set));
  }
  return manager;
}

}  // namespace ruk::templates

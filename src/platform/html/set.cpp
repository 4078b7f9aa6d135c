#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "html/detail/escape.hpp"
#include "html/detail/exec.hpp"
#include "html/detail/parser.hpp"
#include "html/template.hpp"

namespace html {
using namespace detail;
namespace {

struct TemplateEntry {
  std::shared_ptr<const Tree> parsed;
  // The escaped copy that starts in HTML text, once made. Published with
  // release order so that a thread that sees it also sees the copy whole.
  std::atomic<const Tree*> escaped{nullptr};
  std::optional<base::Error> escape_error;  // guarded by Set::Impl::mu
};

}  // namespace

struct Set::Impl {
  std::string name;
  FuncMap funcs;
  // Filled by parsing; from the first execution on, never changed again, so
  // executions look templates up without locking.
  std::map<std::string, std::unique_ptr<TemplateEntry>, std::less<>> templates;
  std::atomic<bool> executed{false};

  std::mutex mu;  // guards escaping, which the first execution of a template runs
  std::optional<EscapeAnalysis> analysis;

  const Tree* Parsed(std::string_view template_name) const {
    const auto it = templates.find(template_name);
    return it == templates.end() ? nullptr : it->second->parsed.get();
  }
};

Set::Set(std::string name, FuncMap funcs) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->funcs = std::move(funcs);
}

Set::Set(Set&&) noexcept = default;
Set& Set::operator=(Set&&) noexcept = default;
Set::~Set() = default;

const std::string& Set::name() const {
  return impl_->name;
}

base::Result<void> Set::Parse(std::string_view template_name, std::string_view text) {
  if (impl_->executed.load()) {
    return base::Fail(
        fmt::format("template: set \"{}\" cannot be parsed into after it has run", impl_->name));
  }
  auto trees = ParseTemplates(template_name, text, impl_->funcs);
  if (!trees) return std::unexpected(trees.error());
  for (auto& tree : *trees) {
    auto& entry = impl_->templates[tree->name];
    if (!entry) entry = std::make_unique<TemplateEntry>();
    // An empty definition, such as the text of a file holding only
    // definitions, leaves a real one in place.
    if (entry->parsed && !entry->parsed->empty && tree->empty) continue;
    entry->parsed = std::move(tree);
  }
  return {};
}

base::Result<void> Set::ParseFile(const std::filesystem::path& file) {
  // A stream opens a directory and reads it as empty text: a page that is
  // not there would pass for a blank one.
  std::error_code ignored;
  if (std::filesystem::is_directory(file, ignored)) {
    return base::Fail(
        fmt::format("template: cannot read {}: {}", file.string(), std::strerror(EISDIR)));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return base::Fail(
        fmt::format("template: cannot read {}: {}", file.string(), std::strerror(errno)));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return base::Fail(
        fmt::format("template: cannot read {}: {}", file.string(), std::strerror(errno)));
  }
  return Parse(file.filename().string(), text.view());
}

base::Result<void> Set::ParseFiles(std::span<const std::filesystem::path> files) {
  for (const auto& file : files) {
    if (auto parsed = ParseFile(file); !parsed) return parsed;
  }
  return {};
}

bool Set::Has(std::string_view template_name) const {
  return impl_->templates.contains(template_name);
}

std::vector<std::string> Set::TemplateNames() const {
  std::vector<std::string> names;
  names.reserve(impl_->templates.size());
  for (const auto& [name, entry] : impl_->templates) names.push_back(name);
  return names;
}

base::Result<void> Set::Execute(Writer& out, const Value& data) const {
  return ExecuteTemplate(out, impl_->name, data);
}

base::Result<void> Set::Prepare(std::string_view template_name) const {
  const auto escaped = Escaped(template_name);
  if (!escaped) return std::unexpected(escaped.error());
  return {};
}

base::Result<void> Set::ExecuteTemplate(Writer& out, std::string_view template_name,
                                        const Value& data) const {
  const auto escaped = Escaped(template_name);
  if (!escaped) return std::unexpected(escaped.error());
  return ExecuteTree(**escaped, out, data);
}

// The escaped form of `template_name`, worked out at the first call and
// kept, with any error, for every later one.
base::Result<const Tree*> Set::Escaped(std::string_view template_name) const {
  const auto it = impl_->templates.find(template_name);
  if (it == impl_->templates.end()) {
    return base::Fail(
        fmt::format("template: set \"{}\" has no template \"{}\"", impl_->name, template_name));
  }
  TemplateEntry& entry = *it->second;
  const Tree* tree = entry.escaped.load(std::memory_order_acquire);
  if (tree != nullptr) return tree;
  const std::lock_guard lock(impl_->mu);
  impl_->executed.store(true);
  if (entry.escape_error) return std::unexpected(*entry.escape_error);
  tree = entry.escaped.load(std::memory_order_relaxed);
  if (tree != nullptr) return tree;
  if (!impl_->analysis) {
    const Impl* impl = impl_.get();
    impl_->analysis.emplace([impl](std::string_view n) { return impl->Parsed(n); });
  }
  auto escaped = impl_->analysis->Entry(template_name);
  if (!escaped) {
    entry.escape_error = escaped.error();
    return std::unexpected(escaped.error());
  }
  entry.escaped.store(*escaped, std::memory_order_release);
  return *escaped;
}

}  // namespace html

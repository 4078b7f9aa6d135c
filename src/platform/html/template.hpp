#pragma once

// HTML templates with contextual auto-escaping.
//
// A Set holds named templates that call one another. It is filled by Parse
// and ParseFile, then executed by any number of threads at once. Template
// text is trusted; every value an action prints is escaped for the place in
// the HTML where it lands (element text, attribute, URL, script, style).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "html/value.hpp"

namespace html {

namespace detail {
struct Tree;
}  // namespace detail

// A byte sink. The engine hands it each piece of the page as soon as it is
// produced and keeps no buffer of its own.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Result<void> Write(std::string_view bytes) = 0;
  // A sink that only collects bytes in memory names its string here, and the
  // engine then appends the page to it directly, escaping values in place,
  // rather than making a call per piece. Appending never fails.
  virtual std::string* AppendTarget() { return nullptr; }
};

// Collects the output in memory.
class StringWriter final : public Writer {
 public:
  base::Result<void> Write(std::string_view bytes) override {
    text_.append(bytes);
    return {};
  }
  std::string* AppendTarget() override { return &text_; }
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }
  // Room for `bytes` of output without growing.
  void Reserve(std::size_t bytes) { text_.reserve(bytes); }

 private:
  std::string text_;
};

// A function templates may call by name. It receives the evaluated arguments;
// an error stops the execution with that error attached as the cause.
using Function = std::function<base::Result<Value>(std::span<const Value> args)>;
using FuncMap = std::map<std::string, Function, std::less<>>;

class Set {
 public:
  // `name` names the set in messages and is the template Execute runs.
  // `funcs` are callable from every template parsed into the set; a name
  // that is neither among them nor built in is a parse error.
  explicit Set(std::string name, FuncMap funcs = {});
  Set(Set&&) noexcept;
  Set& operator=(Set&&) noexcept;
  ~Set();

  const std::string& name() const;

  // Adds the template `template_name` with body `text`, and every template
  // that `text` defines. A later definition of a name replaces an earlier
  // one unless it is empty (white space and comments only) and the earlier
  // one is not. On error the set is left as it was. Parsing is not allowed
  // once the set has been executed.
  base::Result<void> Parse(std::string_view template_name, std::string_view text);
  // As Parse, with the file's base name as the template name.
  base::Result<void> ParseFile(const std::filesystem::path& file);
  base::Result<void> ParseFiles(std::span<const std::filesystem::path> files);

  bool Has(std::string_view template_name) const;
  // In ascending byte order.
  std::vector<std::string> TemplateNames() const;

  // Works out, as the first execution of `template_name` would, how to
  // escape it and what it calls, without running it: a call of a template
  // no file defined, or branches that end in different HTML contexts, are
  // found now (the same error every execution then returns). Parsing is
  // over afterwards.
  base::Result<void> Prepare(std::string_view template_name) const;

  // Runs the template named like the set.
  base::Result<void> Execute(Writer& out, const Value& data) const;
  // Runs `template_name` with `data` as its data. The first execution of a
  // template works out how to escape it (and what it calls); an error there,
  // such as branches that end in different HTML contexts, is returned now
  // and by every later execution, before anything is written. An error
  // while running leaves in `out` what was already written.
  base::Result<void> ExecuteTemplate(Writer& out, std::string_view template_name,
                                     const Value& data) const;

 private:
  struct Impl;
  base::Result<const detail::Tree*> Escaped(std::string_view template_name) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace html

/*
 * Checks how page templates are loaded, layered and rendered, using small sites written to disk. A
 * test makes a TemplatesDir, fills it with WriteSite or WritePages, changes a few files and then
 * calls NewTemplateManager on the directory. It goes on to look at the sets, the rendered text or
 * the error message. Edits have to come before the load they are meant to affect, because a
 * manager holds parsed sets and does not follow the files afterwards.
 */
#include "ruk/templates/template_manager.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ruk::templates {
namespace {

namespace fs = std::filesystem;

// A templates directory of the test's own, removed at the end.
class TemplatesDir {
 public:
  // The process id keeps test programs running side by side apart. Two instances in one test would
  // share a path, so they must not be alive together; the loops below declare theirs inside the
  // body, where one is removed before the next is made.
  TemplatesDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() / ("ruk_templates_" + std::to_string(::getpid()) + "_" +
                                         test->test_suite_name() + "_" + test->name());
    // A run that ended without its destructors may have left files under the same name, and a
    // stale layout or table would be loaded with the new site.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // A copy would name the same directory and remove it while the original was still in use.
  TemplatesDir(const TemplatesDir&) = delete;
  TemplatesDir& operator=(const TemplatesDir&) = delete;
  ~TemplatesDir() { fs::remove_all(path_); }

  const fs::path& path() const { return path_; }

  // Replaces a file that is already there, so a test can write the whole site and then change
  // single files. The name must be relative, since joining an absolute path would drop path_.
  void Write(std::string_view name, std::string_view text) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // A layout whose "base" shows the page's title and content, and every
  // page giving its own content. Tables and document views are parsed into
  // other pages' sets as well, so theirs goes by a name of its own.
  void WriteSite() const {
    // With quotes/index.html this renders as "[layout title] content of quotes/index.html". A page
    // that defines "fragment" instead leaves the layout's "content" in place, which calls it, so
    // its text has the same form.
    Write("layouts/base.html",
          "{{define \"base\"}}[{{template \"title\" .}}] {{template \"content\" .}}{{end}}"
          "{{define \"title\"}}layout title{{end}}"
          "{{define \"content\"}}{{template \"fragment\" .}}{{end}}");
    WritePages();
  }

  // Writes the pages alone, for tests that bring their own layouts or want none.
  void WritePages() const {
    for (const std::string_view page : kPages) {
      // customers/table.html, for example, also goes into the set of customers/index.html, where a
      // second "content" would compete with the index page's own.
      const bool fragment = page.ends_with("table.html") ||
                            std::ranges::find(kDocumentViews, page) != kDocumentViews.end();
      // Doubled braces are fmt's escape for single ones, so four give the two of a template
      // action: {{define "content"}}content of quotes/index.html{{end}}.
      Write(page, fmt::format("{{{{define \"{}\"}}}}content of {}{{{{end}}}}",
                              fragment ? "fragment" : "content", page));
    }
  }

 private:
  fs::path path_;
};

// Gives the page's text, or the error behind "ERROR: ", so that a failed render shows its reason
// in the comparison. Text written before the failure is dropped; tests that care about it call
// Render themselves.
std::string Rendered(const TemplateManager& manager, std::string_view page,
                     const html::Value& data = {}) {
  html::StringWriter out;
  const auto rendered = manager.Render(out, page, data);
  return rendered ? out.text() : "ERROR: " + rendered.error().message();
}

TEST(NewTemplateManagerTest, EveryPageHasItsOwnSetRootedAtItsBaseName) {
  const TemplatesDir dir;
  dir.WriteSite();
  const auto manager = NewTemplateManager(dir.path());
  ASSERT_TRUE(manager) << manager.error().message();

  ASSERT_EQ(manager->templates.size(), kPages.size());
  // The map is keyed by the whole path, while a set is named after the file alone:
  // "customers/show.html" finds a set called "show.html".
  for (const std::string_view page : kPages) {
    const auto it = manager->templates.find(page);
    ASSERT_NE(it, manager->templates.end()) << page;
    EXPECT_EQ(it->second.name(), fs::path(page).filename().string()) << page;
    EXPECT_TRUE(it->second.Has(it->second.name())) << page;
    // Six pages are called "index.html"; each renders its own content.
    EXPECT_EQ(Rendered(*manager, page), "[layout title] content of " + std::string(page));
  }
}

// Each block is defined at two levels or more, so the rendered line shows which one won: "x" goes
// from B.html to a.html, "y" from layout to partial, "z" and "title" from layout to page.
TEST(NewTemplateManagerTest, LaterDefinitionsWinInLoadingOrder) {
  const TemplatesDir dir;
  // Layouts are read in byte order of their names: "B.html" before "a.html".
  dir.Write("layouts/a.html",
            "{{define \"base\"}}{{template \"title\"}}|{{template \"x\"}}|{{template \"y\"}}|"
            "{{template \"z\"}}|{{template \"kept\"}}{{end}}"
            "{{define \"x\"}}x from a{{end}}");
  dir.Write("layouts/B.html",
            "{{define \"title\"}}layout title{{end}}{{define \"x\"}}x from B{{end}}"
            "{{define \"y\"}}y from layout{{end}}{{define \"z\"}}z from layout{{end}}"
            "{{define \"kept\"}}kept from layout{{end}}");
  dir.Write("partials/p.html", "{{define \"y\"}}y from partial{{end}}");
  dir.WritePages();
  // Replaces the page just written by WritePages. Its "kept" holds nothing but a space, and such a
  // blank definition does not displace the layout's, hence "kept from layout" below.
  dir.Write("customers/show.html",
            "{{define \"title\"}}page title{{end}}{{define \"z\"}}z from page{{end}}"
            "{{define \"kept\"}} {{end}}");

  const auto manager = NewTemplateManager(dir.path());
  ASSERT_TRUE(manager) << manager.error().message();
  EXPECT_EQ(Rendered(*manager, "customers/show.html"),
            "page title|x from a|y from partial|z from page|kept from layout");
  // The page's definitions stay out of every other page's set.
  EXPECT_EQ(Rendered(*manager, "customers/form.html"),
            "layout title|x from a|y from partial|z from layout|kept from layout");
}

// A table file is optional beside an index page: it is parsed into that page's set when present
// and passed over when not.
TEST(NewTemplateManagerTest, TableFilesJoinTheIndexPageBesideThem) {
  const TemplatesDir dir;
  dir.WriteSite();
  // Two definitions let the test look for the file's own name and for a block inside it. The
  // "fragment" keeps the table renderable as a page of its own.
  dir.Write("customers/table.html",
            "{{define \"fragment\"}}customers table page{{end}}"
            "{{define \"customers-table\"}}<table></table>{{end}}");

  const auto without_root_table = NewTemplateManager(dir.path());
  ASSERT_TRUE(without_root_table) << without_root_table.error().message();
  const auto& sets = without_root_table->templates;
  // Neither the root nor quotes/ has a table.html at this point, and the load succeeded all the
  // same.
  EXPECT_FALSE(sets.at("index.html").Has("table.html"));
  EXPECT_FALSE(sets.at("quotes/index.html").Has("table.html"));
  for (const char* page :
       {"customers/index.html", "products/index.html", "purchase-orders/index.html",
        "enquiries/index.html", "documents/index.html"}) {
    EXPECT_TRUE(sets.at(page).Has("table.html")) << page;
  }
  EXPECT_TRUE(sets.at("customers/index.html").Has("customers-table"));
  EXPECT_FALSE(sets.at("customers/show.html").Has("table.html"));

  // A new load is needed to see this file; the sets of the first manager stay as they were.
  dir.Write("table.html", "{{define \"root-table\"}}{{end}}");
  const auto with_root_table = NewTemplateManager(dir.path());
  ASSERT_TRUE(with_root_table) << with_root_table.error().message();
  EXPECT_TRUE(with_root_table->templates.at("index.html").Has("root-table"));
}

TEST(NewTemplateManagerTest, DocumentViewsJoinTheDocumentViewPage) {
  const TemplatesDir dir;
  dir.WriteSite();
  const auto manager = NewTemplateManager(dir.path());
  ASSERT_TRUE(manager) << manager.error().message();
  // The views are looked up by file name, as in "quote-view.html". The check on show.html makes
  // sure that they join one page and not the whole documents directory.
  for (const std::string_view view : kDocumentViews) {
    const std::string name = fs::path(view).filename().string();
    EXPECT_TRUE(manager->templates.at("documents/view.html").Has(name)) << name;
    EXPECT_FALSE(manager->templates.at("documents/show.html").Has(name)) << name;
  }
}

TEST(NewTemplateManagerTest, OptionalFilesThatCannotBeStatedCountAsAbsent) {
  const TemplatesDir dir;
  dir.WriteSite();
  // The link exists but its target does not, so following it fails. The root table then counts as
  // missing and the load goes on, unlike a table.html that is there but cannot be read, which
  // fails it.
  fs::create_symlink(dir.path() / "nowhere.html", dir.path() / "table.html");
  const auto manager = NewTemplateManager(dir.path());
  ASSERT_TRUE(manager) << manager.error().message();
  EXPECT_FALSE(manager->templates.at("index.html").Has("table.html"));
}

TEST(NewTemplateManagerTest, OnlyHtmlFilesDirectlyInLayoutsAndPartialsAreShared) {
  const TemplatesDir dir;
  dir.WriteSite();
  // Each of these would fail to parse if it were read.
  dir.Write("layouts/notes.txt", "{{if}}");
  // The last extension decides: this one is ".orig", although ".html" occurs in the name.
  dir.Write("layouts/base.html.orig", "{{if}}");
  // The right name, but one directory too deep, as subdirectories are not searched.
  dir.Write("layouts/old/base.html", "{{if}}");
  dir.Write("partials/draft.htm", "{{if}}");
  const auto manager = NewTemplateManager(dir.path());
  ASSERT_TRUE(manager) << manager.error().message();
  EXPECT_EQ(Rendered(*manager, "index.html"), "[layout title] content of index.html");
}

TEST(NewTemplateManagerTest, AnyMissingPageFailsTheLoadNamingIt) {
  // Takes away one page at a time from a fresh site. Tables and document views are covered too:
  // being optional in another page's set does not make them optional as pages.
  for (const std::string_view page : kPages) {
    const TemplatesDir dir;
    dir.WriteSite();
    fs::remove(dir.path() / page);
    const auto manager = NewTemplateManager(dir.path());
    ASSERT_FALSE(manager) << page;
    const std::string& message = manager.error().message();
    // The full path is looked for, because a bare "index.html" would fit several pages.
    EXPECT_NE(message.find((dir.path() / page).string()), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
  }
}

TEST(NewTemplateManagerTest, UnreadableFilesFailTheLoadNamingThem) {
  struct Case {
    const char* name;
    const char* directory;  // made where a file is expected
  };
  // A directory gives the same read error whoever runs the tests, while a file without read
  // permission could still be read by root. The last row is an optional file, which must be
  // readable once it exists.
  const Case cases[] = {
      {"Page", "customers/show.html"},
      {"Layout", "layouts/z.html"},
      {"Partial", "partials/a.html"},
      {"Table", "table.html"},
  };
  for (const Case& c : cases) {
    const TemplatesDir dir;
    dir.WriteSite();
    // For the page row WriteSite has put a regular file here, and a directory cannot be made over
    // it. For the other rows there is nothing to remove.
    fs::remove_all(dir.path() / c.directory);
    fs::create_directories(dir.path() / c.directory);
    const auto manager = NewTemplateManager(dir.path());
    ASSERT_FALSE(manager) << c.name;
    const std::string& message = manager.error().message();
    EXPECT_NE(message.find((dir.path() / c.directory).string()), std::string::npos) << message;
    EXPECT_NE(message.find("Is a directory"), std::string::npos) << message;
  }
}

TEST(NewTemplateManagerTest, BrokenSharedFileFailsAtTheFirstPage) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    const char* error;  // after "<file>: template: <base name>:"
  };
  const Case cases[] = {
      {"BadSyntax", "layouts/extra.html", "{{define \"x\"}}\n\n{{if}}{{end}}{{end}}", "3:"},
      {"UnknownFunction", "partials/p.html", "\n{{define \"y\"}}{{money .}}{{end}}", "2:"},
  };
  for (const Case& c : cases) {
    const TemplatesDir dir;
    dir.WriteSite();
    dir.Write(c.file, c.text);
    // Were the load to go on past the first page, this would fail it too.
    fs::remove(dir.path() / "quotes/index.html");
    const auto manager = NewTemplateManager(dir.path());
    ASSERT_FALSE(manager) << c.name;
    const std::string& message = manager.error().message();
    // For the first row this comes to "<dir>/layouts/extra.html: template: extra.html:3:".
    const std::string where = (dir.path() / c.file).string() +
                              ": template: " + fs::path(c.file).filename().string() + ":" + c.error;
    EXPECT_TRUE(message.starts_with(where)) << c.name << ": " << message;
  }
}

TEST(NewTemplateManagerTest, BrokenPageNamesItsPath) {
  const TemplatesDir dir;
  dir.WriteSite();
  // A range without an argument does not parse. The template part of the error says just
  // index.html, so the path in front is what tells this page from the other index pages.
  dir.Write("enquiries/index.html", "{{define \"content\"}}{{range}}{{end}}");
  const auto manager = NewTemplateManager(dir.path());
  ASSERT_FALSE(manager);
  EXPECT_TRUE(manager.error().message().starts_with((dir.path() / "enquiries/index.html").string() +
                                                    ": template: index.html:1:"))
      << manager.error().message();
}

// Parsing does not ask for "base", so the load succeeds; the lack shows when a render looks it up,
// before a byte is written.
TEST(NewTemplateManagerTest, WithoutLayoutsPagesLoadButCannotRender) {
  const TemplatesDir dir;
  dir.WritePages();
  const auto manager = NewTemplateManager(dir.path());
  ASSERT_TRUE(manager) << manager.error().message();
  for (const std::string_view page : kPages) {
    html::StringWriter out;
    const auto rendered = manager->Render(out, page, {});
    ASSERT_FALSE(rendered) << page;
    EXPECT_NE(rendered.error().message().find("\"base\""), std::string::npos)
        << rendered.error().message();
    EXPECT_EQ(out.text(), "") << page;
  }
}

// Prepare finds what the first Render would: the whole site prepares; a
// page whose layout calls a partial that no file defines, or a site
// without layouts, does not; an unknown page is refused as by Render.
TEST(TemplateManagerPrepareTest, FindsACallOfATemplateNoFileDefinesBeforeAnyRender) {
  // Each row builds its own site through `make`, so that layouts can be left out or changed per
  // case.
  struct Case {
    const char* what;
    std::function<void(const TemplatesDir&)> make;
    const char* page;
    const char* error;  // the start of the error, or null when it prepares
  };
  const Case cases[] = {
      {"the whole site", [](const TemplatesDir& d) { d.WriteSite(); }, "quotes/index.html",
       nullptr},
      {"a partial gone missing",
       [](const TemplatesDir& d) {
         d.WriteSite();
         // Overwrites the good layout with one whose "base" calls "header", which no file defines.
         // The text still parses, so the load passes and Prepare has to find it.
         d.Write("layouts/base.html", "{{define \"base\"}}{{template \"header\" .}}{{end}}");
       },
       "quotes/index.html",
       "quotes/index.html: template: base.html:1: in \"base\": no such template \"header\""},
      {"no layouts", [](const TemplatesDir& d) { d.WritePages(); }, "quotes/index.html",
       "quotes/index.html: "},
      {"an unknown page", [](const TemplatesDir& d) { d.WriteSite(); }, "quotes/missing.html",
       "template not found: "},
  };
  for (const Case& c : cases) {
    const TemplatesDir dir;
    c.make(dir);
    const auto manager = NewTemplateManager(dir.path());
    ASSERT_TRUE(manager) << c.what << ": " << manager.error().message();
    const auto prepared = manager->Prepare(c.page);
    if (c.error == nullptr) {
      EXPECT_TRUE(prepared) << c.what << ": " << prepared.error().message();
      continue;
    }
    ASSERT_FALSE(prepared) << c.what;
    EXPECT_TRUE(prepared.error().message().starts_with(c.error))
        << c.what << ": " << prepared.error().message();
    // Render must refuse the same pages without output, which ties what Prepare reports to what a
    // request would meet.
    html::StringWriter out;
    const auto rendered = manager->Render(out, c.page, {});
    ASSERT_FALSE(rendered) << c.what;
    EXPECT_EQ(out.text(), "") << c.what;
  }
}

TEST(TemplateManagerRenderTest, UnknownPageWritesNothing) {
  const TemplatesDir dir;
  dir.WriteSite();
  const auto manager = NewTemplateManager(dir.path());
  ASSERT_TRUE(manager) << manager.error().message();
  // Near misses of real page names: a leading slash, a trailing space, a capital, a missing
  // extension. Lookup is by the exact key, and a layout, though a file of the site, is not a page.
  for (const char* name : {"quotes/missing.html", "/quotes/index.html", "quotes/index.html ",
                           "Quotes/index.html", "index", "", "layouts/base.html"}) {
    html::StringWriter out;
    const auto rendered = manager->Render(out, name, {});
    ASSERT_FALSE(rendered) << name;
    EXPECT_TRUE(rendered.error().message().starts_with("template not found: "))
        << rendered.error().message();
    EXPECT_EQ(out.text(), "") << name;
  }
}

// Output goes to the writer as it is produced, so an error in the middle of a page cannot take
// back the text before it.
TEST(TemplateManagerRenderTest, ExecutionErrorKeepsWhatWasWritten) {
  const TemplatesDir dir;
  dir.WriteSite();
  dir.Write("quotes/index.html", "{{define \"content\"}}<p>{{truncate .Text .Length}}</p>{{end}}");
  const auto manager = NewTemplateManager(dir.path());
  ASSERT_TRUE(manager) << manager.error().message();

  html::StringWriter out;
  // A length of 3 cuts "abcdef" to "abc" and adds the dots, which shows that the page itself is
  // sound before the failing call.
  ASSERT_TRUE(
      manager->Render(out, "quotes/index.html", html::Map{{"Text", "abcdef"}, {"Length", 3}}));
  EXPECT_EQ(out.text(), "[layout title] <p>abc...</p>");

  // Without this the text of the first render would stand in front of the second.
  out.Clear();
  const auto rendered =
      manager->Render(out, "quotes/index.html", html::Map{{"Text", "abcdef"}, {"Length", -1}});
  ASSERT_FALSE(rendered);
  EXPECT_NE(rendered.error().message().find("negative length"), std::string::npos)
      << rendered.error().message();
  // The layout's title and the opening tag came before the failing call; the closing tag after it
  // is missing.
  EXPECT_EQ(out.text(), "[layout title] <p>");
}

}  // namespace
}  // namespace ruk::templates

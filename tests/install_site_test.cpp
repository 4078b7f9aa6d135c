// deploy/install-site as installed by `cmake --install`: it lays out the
// site directory the service runs in, and on each new build brings the
// shipped files the office left alone up to date while keeping its edits,
// its own files and the PDFs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/process.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Only the refusal test takes the script from the source tree; the other one runs the installed
// copy.
const fs::path kSource = RUK_SOURCE_DIR;

// Runs a shell command; gives its exit status and what it printed.
std::pair<int, std::string> Shell(const std::string& command) {
  // The process id keeps test processes running side by side from overwriting each other's output.
  // Calls within one process share the name, so they must not overlap.
  const std::string output = (fs::temp_directory_path() / "ruk-install-site-test-output").string() +
                             std::to_string(::getpid());
  // The redirection is appended to the text, so in a compound command such as "a; b" it would
  // capture only b. Callers pass a single command with its paths already quoted.
  const int status = std::system((command + " >" + output + " 2>&1").c_str());
  std::string printed = ReadFile(output);
  fs::remove(output);
  // std::system returns a wait status, not an exit code: exit 1 arrives as 256 on Linux and is
  // decoded to 1. A shell that did not exit normally gives -1, which no expected status equals.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

// Single quotes keep spaces and dollar signs literal for the shell. The path itself must not
// contain a single quote.
std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Replaces a file that exists but creates no parent directories. The temporary stream closes at
// the end of the statement, so the content is on file before the script runs.
void Write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Sorting makes comparisons independent of the order in which the script visits files. Duplicates
// stay, so a line printed twice still fails a comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The files a build ships under templates/ and static/, relative to `share`.
std::vector<fs::path> ShippedFiles(const fs::path& share) {
  std::vector<fs::path> files;
  for (const char* dir : {"templates", "static"}) {
    for (const auto& entry : fs::recursive_directory_iterator(share / dir)) {
      // Relative paths can be joined to both share and site, and they are the form the script
      // prints.
      if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(share));
    }
  }
  return files;
}

std::string Summary(const fs::path& site, int added, int updated, int kept) {
  return "install-site: " + site.string() + ": " + std::to_string(added) + " added, " +
         std::to_string(updated) + " updated, " + std::to_string(kept) + " kept as edited";
}

TEST(InstallSiteTest, KeepsTheOfficesEditsAndBringsTheRestUpToDate) {
  TempDir prefix;
  const auto [installed, install_output] = Shell("cmake --install '" + std::string(RUK_BUILD_DIR) +
                                                 "' --prefix " + Quoted(prefix.path()));
  ASSERT_EQ(installed, 0) << install_output;
  // The expected "kept" lines spell out full paths, so symlinks are resolved first; otherwise test
  // and script could name one directory in two ways.
  const fs::path share = fs::canonical(prefix.path()) / "share/ruk";
  const fs::path script = share / "deploy/install-site";
  ASSERT_TRUE(fs::exists(script));
  EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none);
  TempDir root;
  // Only the parent is made canonical: fs::canonical fails on a path that does not exist, and the
  // site must not exist before the first run.
  const fs::path site = fs::canonical(root.path()) / "site";
  const std::string run = Quoted(script) + " " + Quoted(site);

  // A new site: every shipped file, and the directory for the PDFs.
  const std::vector<fs::path> shipped = ShippedFiles(share);
  // Guards against a nearly empty install, with which the loop below would pass while checking
  // almost nothing.
  ASSERT_GE(shipped.size(), 10u);
  const auto [first, first_output] = Shell(run);
  ASSERT_EQ(first, 0) << first_output;
  std::vector<std::string> expected;
  for (const fs::path& file : shipped) {
    expected.push_back("added " + file.string());
    EXPECT_EQ(ReadFile(site / file), ReadFile(share / file)) << file;
  }
  expected.push_back(Summary(site, static_cast<int>(shipped.size()), 0, 0));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Lines(first_output), expected);
  EXPECT_TRUE(fs::exists(site / "templates/quotes/first_reminder.html"));
  EXPECT_TRUE(fs::exists(site / "static/robots.txt"));
  EXPECT_TRUE(fs::is_directory(site / "webroot/pdf"));
  // The whole mode is compared, so an extra group-write bit fails as well as a missing one.
  EXPECT_EQ(fs::status(site / "templates/quotes").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(site / "static/robots.txt").permissions(), fs::perms(0644));

  // The office edits a template and robots.txt and adds files of its own.
  const std::string reminder = "templates/quotes/first_reminder.html";
  const std::string robots = "static/robots.txt";
  const std::string office_reminder = ReadFile(site / reminder) + "<p>Kind regards, Anna</p>\n";
  const std::string office_robots = "User-agent: *\nDisallow: /\n";
  const std::string logo = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
  const std::string pdf = "%PDF-1.4 quote\n";
  Write(site / reminder, office_reminder);
  Write(site / robots, office_robots);
  Write(site / "static/logo.svg", logo);
  Write(site / "webroot/pdf/Q-1.pdf", pdf);

  // A new build: other versions of those two and of a template the office
  // left alone, and a template it did not ship before.
  const std::string index = "templates/quotes/index.html";
  // The space in the name checks that the script does not split paths into words.
  const std::string cover = "templates/quotes/cover letter.html";
  const std::string layout = "templates/layouts/base.html";
  // Reminder and robots.txt now differ from the first build on both sides, the index only in
  // share, and the layout on neither. These are the cases the script has to tell apart.
  const std::string new_reminder = ReadFile(share / reminder) + "<!-- footer -->\n";
  const std::string new_robots = ReadFile(share / robots) + "Disallow: /admin/\n";
  const std::string new_index = ReadFile(share / index) + "<!-- new list -->\n";
  const std::string new_cover = "<p>Please find our quote enclosed.</p>\n";
  const std::string unchanged_layout = ReadFile(share / layout);
  Write(share / reminder, new_reminder);
  Write(share / robots, new_robots);
  Write(share / index, new_index);
  Write(share / cover, new_cover);

  const auto [second, second_output] = Shell(run);
  ASSERT_EQ(second, 0) << second_output;
  const auto kept = [&](const std::string& file) {
    return "kept " + file + " (edited here; this build ships another version: diff -u " +
           (share / file).string() + " " + (site / file).string() + ")";
  };
  struct Case {
    std::string file;
    std::string content;
    // An empty string still checks something: the output is compared whole, so an unexpected line
    // about that file fails the test.
    std::string printed;  // the line about it, or none
  };
  const Case cases[] = {
      {reminder, office_reminder, kept(reminder)},
      {robots, office_robots, kept(robots)},
      {index, new_index, "updated " + index},
      {cover, new_cover, "added " + cover},
      {layout, unchanged_layout, ""},
      {"static/logo.svg", logo, ""},
      {"webroot/pdf/Q-1.pdf", pdf, ""},
  };
  // One added is the cover letter, one updated is the index, two kept are the reminder and
  // robots.txt. The layout and the office's own files enter no count.
  expected = {Summary(site, 1, 1, 2)};
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFile(site / c.file), c.content) << c.file;
    if (!c.printed.empty()) expected.push_back(c.printed);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Lines(second_output), expected);

  // Nothing changed since: nothing to say, nothing touched.
  const auto [third, third_output] = Shell(run);
  ASSERT_EQ(third, 0) << third_output;
  // The two edited files still differ from the shipped ones, yet the kept count is 0: an edit is
  // reported when a new version arrives, not on each run.
  EXPECT_EQ(third_output, Summary(site, 0, 0, 0) + "\n");
  for (const Case& c : cases) EXPECT_EQ(ReadFile(site / c.file), c.content) << c.file;
}

TEST(InstallSiteTest, RefusesAShareDirectoryWithoutTemplates) {
  TempDir root;
  const fs::path share = root.path() / "share/ruk";
  // With deploy and static in place, templates is the only directory missing, so the refusal can
  // be pinned on it.
  fs::create_directories(share / "deploy");
  fs::create_directories(share / "static");
  fs::copy_file(kSource / "deploy/install-site", share / "deploy/install-site");
  const fs::path site = root.path() / "site";
  const auto [status, printed] =
      Shell("bash " + Quoted(share / "deploy/install-site") + " " + Quoted(site));
  EXPECT_NE(status, 0);
  EXPECT_NE(printed.find("has no templates/"), std::string::npos) << printed;
  // The refusal has to come before anything is created, so that no half-laid site is left behind.
  EXPECT_FALSE(fs::exists(site));
}

}  // namespace

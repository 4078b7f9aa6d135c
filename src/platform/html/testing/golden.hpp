#pragma once

// Golden files of what templates write: each case runs two ways that must
// agree byte for byte (into a string, values escaped in place; into a
// writer handed each piece), and the transcript of all of them must equal
// the file. RUK_UPDATE_GOLDEN=1
// rewrites the file from today's output instead, for a change that means to
// alter it; the diff is then the review.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "html/template.hpp"

namespace html::testing {

enum class Road { kString, kPieces };

// Hands on each piece as it comes, as a socket writer does.
class PieceWriter final : public Writer {
 public:
  base::Result<void> Write(std::string_view bytes) override {
    text_.append(bytes);
    return {};
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct GoldenCase {
  std::string name;
  std::string shown;  // what the transcript shows of the case (its template)
  // The output one way, with "\nERROR: <text>" after what was written when
  // the run fails.
  std::function<std::string(Road)> run;
};

// Runs `template_name` of `set` with `data` one way.
inline std::string RunOneWay(Set& set, std::string_view template_name, const Value& data,
                             Road road) {
  StringWriter string_out;
  PieceWriter piece_out;
  Writer& out = road == Road::kPieces ? static_cast<Writer&>(piece_out) : string_out;
  const auto run = set.ExecuteTemplate(out, template_name, data);
  std::string text = road == Road::kPieces ? piece_out.text() : string_out.text();
  if (!run) text += "\nERROR: " + run.error().message();
  return text;
}

inline void CompareWithGolden(const std::filesystem::path& path,
                              const std::vector<GoldenCase>& cases) {
  std::string now;
  for (const GoldenCase& c : cases) {
    const std::string out = c.run(Road::kString);
    EXPECT_EQ(c.run(Road::kPieces), out) << c.name << ": a piecewise writer got other bytes";
    now += "=== " + c.name + "\n" + c.shown + "\n--- \n" + out + "\n";
  }
  if (const char* update = std::getenv("RUK_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << now;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is missing: run with RUK_UPDATE_GOLDEN=1 to record it";
  std::ostringstream golden;
  golden << in.rdbuf();
  const std::string& was = golden.str();
  if (was == now) return;
  // The first case that differs, to read rather than two whole files.
  std::size_t at = 0;
  while (at < was.size() && at < now.size() && was[at] == now[at]) ++at;
  const std::size_t start = now.rfind("\n=== ", at);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  ADD_FAILURE() << path.filename() << " differs from today's output, first in:\n"
                << now.substr(from, now.find("\n=== ", at) - from) << "\nwas:\n"
                << was.substr(from, was.find("\n=== ", at) - from);
}

}  // namespace html::testing

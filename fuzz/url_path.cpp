// Request targets under /go/static/ and /go/pdf/. The target is read as the
// server reads it, then goes through a route table shaped like the service's
// (canonical redirect, group, prefix stripping) into file servers over a real
// tree with secrets beside each root. Whatever the target:
// - the cleaned path is rooted, has no empty, "." or ".." segment, and
//   cleaning it again changes nothing (the canonical path likewise);
// - no answer carries a file from outside a root;
// - a redirect stays on this site: to the canonical path, which is not
//   redirected again, or relative, never starting with what reads as a scheme.

#include "http/url_path.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "http/file_server.hpp"
#include "http/request.hpp"
#include "http/router.hpp"
#include "http/testing/recording_writer.hpp"
#include "scratch_dir.hpp"

namespace {

constexpr std::string_view kSecret = "SECRET-OUTSIDE-THE-ROOT";

// The two served trees, and secrets where a path that escaped a root would
// land: beside the roots, and in directories whose names extend a root's.
struct Site {
  fuzz::ScratchDir dir;
  http::Handler handler;

  Site() {
    dir.Write("secret.txt", kSecret);
    dir.Write("static-old/secret.txt", kSecret);
    dir.Write("webroot/secret.txt", kSecret);
    dir.Write("webroot/pdfs/secret.txt", kSecret);
    dir.Write("static/site.css", "body { color: #333; }\n");
    dir.Write("static/sub/a.txt", "a");
    dir.Write("static/sub/index.html", "<p>index</p>");
    dir.Write("static/a:b.txt", "colon");
    dir.Write("static/c:d/x.txt", "a directory whose name reads like a scheme");
    dir.Write("webroot/pdf/doc.pdf", "%PDF-1.4\n%%EOF\n");
    dir.Write("webroot/pdf/2024/q.pdf", "%PDF-1.4\n%%EOF\n");

    constexpr auto kNever = http::Router::Blocking::kNever;
    http::Router go;
    go.Prefix("/go/static/",
              http::StripPrefix("/go/static/", http::FileServer(dir.path() / "static")), kNever);
    go.Prefix("/go/pdf/",
              http::StripPrefix("/go/pdf/", http::FileServer(dir.path() / "webroot/pdf")), kNever);
    http::Router table;
    table.Group("/go", std::move(go));
    table.Prefix("/",
                 [](http::ResponseWriter& writer, http::Request&) { writer.WriteHeader(404); });
    handler = std::move(table).AsHandler();
  }
};

void CheckCleanPath(std::string_view path) {
  const std::string cleaned = http::CleanPath(path);
  FUZZ_CHECK(cleaned.starts_with('/'));
  FUZZ_CHECK(cleaned == "/" || !cleaned.ends_with('/'));
  FUZZ_CHECK(cleaned.find("//") == std::string::npos);
  for (const std::string_view segment : fuzz::Split(std::string_view(cleaned).substr(1), '/')) {
    FUZZ_CHECK(segment != "." && segment != "..");
  }
  FUZZ_CHECK(http::CleanPath(cleaned) == cleaned);

  const std::string canonical = http::CanonicalPath(path);
  FUZZ_CHECK(http::CanonicalPath(canonical) == canonical);
}

struct Answer {
  int status = 0;
  std::string location;
  std::string raw_query;
};

// The bytes a path keeps unescaped in a URL, and the escapes.
bool IsPathByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~$&+,/:;=@%").find(c) != std::string_view::npos;
}

// Serves `target` as the server would; nothing when the target is refused.
std::optional<Answer> Serve(const Site& site, std::string_view target) {
  auto parsed = http::ParseTarget(target);
  if (!parsed) return std::nullopt;
  FUZZ_CHECK(http::PercentDecode(parsed->raw_path).value_or("") == parsed->path);
  CheckCleanPath(parsed->path);

  http::Request request;
  request.method = "GET";
  request.target = std::string(target);
  request.path = std::move(parsed->path);
  request.raw_path = std::move(parsed->raw_path);
  request.raw_query = std::move(parsed->raw_query);
  const std::string path_before = request.path;
  testing_support::RecordingWriter writer;
  site.handler(writer, request);

  FUZZ_CHECK(request.path == path_before);  // the handlers give the request its path back
  FUZZ_CHECK(writer.body().find(kSecret) == std::string::npos);
  FUZZ_CHECK(writer.status() == 200 || writer.status() == 301 || writer.status() == 403 ||
             writer.status() == 404 || writer.status() == 500);
  return Answer{writer.status(), std::string(writer.headers().Get("Location").value_or("")),
                request.raw_query};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Site site;
  const std::string_view target = fuzz::AsText(data, size);
  const auto answer = Serve(site, target);
  if (!answer || answer->status != 301) return 0;
  const std::string_view location = answer->location;
  FUZZ_CHECK(!location.empty() && !location.starts_with("//"));
  if (!location.starts_with('/')) {
    // A relative redirect is a path (escaped, and with no first segment that
    // reads as a scheme), then the request's own query.
    std::string_view path = location;
    if (!answer->raw_query.empty()) {
      FUZZ_CHECK(path.ends_with("?" + answer->raw_query));
      path.remove_suffix(answer->raw_query.size() + 1);
    }
    FUZZ_CHECK(std::ranges::all_of(path, IsPathByte));
    FUZZ_CHECK(path.substr(0, path.find('/')).find(':') == std::string_view::npos);
    return 0;
  }
  // An absolute redirect comes from the route table's canonical form: following
  // it must reach a path that is canonical already.
  const auto next = http::ParseTarget(location);
  FUZZ_CHECK(next.has_value());
  FUZZ_CHECK(http::CanonicalPath(next->path) == next->path);
  return 0;
}

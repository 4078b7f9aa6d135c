/*
 * Drives the HTTP server from outside over real sockets and checks what a client sees: framing,
 * error statuses, limits, timeouts, shutdown and the handing over of listening sockets. Tests
 * start a server with a small lambda as its handler, then use Fetch for single exchanges or a
 * TestConnection where the state of the connection itself matters. Handlers run on the server's
 * threads, so they report through atomics, promises and futures captured by reference, which are
 * declared before the server so that they outlive it. Where a test holds a Server directly, Serve
 * runs in std::async, and its future is read only after Stop or Shutdown, since it blocks until
 * Serve returns.
 */
#include "http/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <thread>

#include "base/testing/process.hpp"
#include "http/response.hpp"
#include "http/testing/http_client.hpp"
#include "http/testing/running_server.hpp"

namespace http {
namespace {

using namespace std::chrono_literals;
using testing_support::Fetch;
using testing_support::RunningServer;
using testing_support::TestConnection;

// ASSERT_TRUE returns from the function it stands in, so a failed write marks the test as failed
// but ends only Reply; the calling handler carries on. The macro also needs the void return type.
void Reply(ResponseWriter& writer, std::string_view body) {
  ASSERT_TRUE(writer.Write(body));
}

TEST(ServerTest, KeepsConnectionsAliveUnlessAskedToClose) {
  std::atomic<int> served = 0;
  RunningServer server([&](ResponseWriter& w, Request& r) {
    ++served;
    Reply(w, "path=" + r.path);
  });
  auto connection = TestConnection::Open(server.port());
  ASSERT_TRUE(connection);
  for (const std::string path : {"/one", "/two"}) {
    ASSERT_TRUE(connection->Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto response = connection->ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "path=" + path);
    // HTTP/1.1 connections persist by default, so staying open is shown by the absence of a
    // Connection header.
    EXPECT_FALSE(response->Header("connection"));
  }
  // Two requests sent back to back are answered in order.
  ASSERT_TRUE(
      connection->Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Both requests arrive in one send, so the server must keep the bytes it has read beyond the
  // first request and use them for the second.
  EXPECT_EQ(connection->ReadResponse()->body, "path=/a");
  EXPECT_EQ(connection->ReadResponse()->body, "path=/b");

  ASSERT_TRUE(connection->Send("GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const auto last = connection->ReadResponse();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Header("connection"), "close");
  EXPECT_TRUE(connection->ClosedByPeer());
  // Two requests from the loop, two sent back to back and the last one make five.
  EXPECT_EQ(served, 5);

  struct Case {
    const char* request;
    bool stays_open;
  };
  // HTTP/1.0 turns the default round: the connection closes unless the client asks to keep it, and
  // the answer then has to confirm that. These requests are also valid without a Host header,
  // unlike HTTP/1.1 ones.
  const Case http10_cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const Case& c : http10_cases) {
    auto old_client = TestConnection::Open(server.port());
    ASSERT_TRUE(old_client->Send(c.request));
    const auto response = old_client->ReadResponse();
    ASSERT_TRUE(response) << c.request;
    EXPECT_EQ(response->Header("connection"), c.stays_open ? "keep-alive" : "close") << c.request;
    EXPECT_EQ(old_client->ClosedByPeer(300ms), !c.stays_open) << c.request;
  }
}

TEST(ServerTest, AddsLengthDateAndSniffedTypeUnlessTheHandlerSetThem) {
  struct Case {
    const char* name;
    std::string body;
    const char* declared_type;  // null: none set by the handler
    const char* expected_type;  // null: no Content-Type at all
  };
  const Case cases[] = {
      {"not found text", "404 page not found", nullptr, "text/plain; charset=utf-8"},
      {"html", "<!DOCTYPE html><html><body>hi</body></html>", nullptr, "text/html; charset=utf-8"},
      {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", nullptr, "application/pdf"},
      {"binary", std::string("\x01\x02\x03", 3), nullptr, "application/octet-stream"},
      {"declared", "<html>", "text/css; charset=utf-8", "text/css; charset=utf-8"},
      {"empty", "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    RunningServer server([&](ResponseWriter& w, Request&) {
      // The type has to be set before WriteHeader, which fixes the headers; set later, it would be
      // ignored and the sniffed type would be sent.
      if (c.declared_type) w.Header().Set("Content-Type", c.declared_type);
      w.WriteHeader(404);
      // The empty case never writes, so there is nothing to sniff: the response has Content-Length
      // 0 and no Content-Type.
      if (!c.body.empty()) Reply(w, c.body);
    });
    const auto response = Fetch(server.port(), "GET", "/");
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, 404) << c.name;
    EXPECT_EQ(response->body, c.body) << c.name;
    EXPECT_EQ(response->Header("content-length"), std::to_string(c.body.size())) << c.name;
    // An absent header compares equal to nullopt, so the empty case checks that no type was sent
    // rather than that an empty one was.
    EXPECT_EQ(response->Header("content-type"),
              c.expected_type ? std::optional<std::string>(c.expected_type) : std::nullopt)
        << c.name;
    const auto date = response->Header("date");
    ASSERT_TRUE(date) << c.name;
    EXPECT_TRUE(date->ends_with(" GMT")) << *date;
    // The sample date serves only for its length: HTTP dates of this form have a fixed width of 29
    // characters, with the day padded to two digits.
    EXPECT_EQ(date->size(), std::string_view("Mon, 02 Jan 2006 15:04:05 GMT").size());
  }
}

TEST(ServerTest, HeadGetsTheHeadersOfGetWithoutABody) {
  RunningServer server([](ResponseWriter& w, Request&) { Reply(w, "<html>hello</html>"); });
  const auto get = Fetch(server.port(), "GET", "/");
  auto connection = TestConnection::Open(server.port());
  ASSERT_TRUE(connection->Send("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The response announces 18 bytes, the length of the GET body, but sends none. The reader has to
  // be told, or it would wait for them.
  const auto head = connection->ReadResponse(/*head_request=*/true);
  ASSERT_TRUE(get && head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("content-length"), get->Header("content-length"));
  EXPECT_EQ(head->Header("content-type"), "text/html; charset=utf-8");
  // No body bytes follow: the next response on the connection starts cleanly.
  ASSERT_TRUE(connection->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto next = connection->ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "<html>hello</html>");
}

TEST(ServerTest, StreamsLongBodiesChunkedOrUntilClose) {
  // The body is longer than the response buffer and no multiple of it, and the handler declares no
  // length. The headers must therefore go out before the total is known, which rules out a
  // Content-Length. The odd 17 bytes make sure that a partly filled last buffer is flushed too.
  const std::string big(ServerResponse::kBufferSize * 3 + 17, 'x');
  RunningServer server([&](ResponseWriter& w, Request&) {
    for (std::size_t at = 0; at < big.size(); at += 1000)
      Reply(w, std::string_view(big).substr(at, 1000));
  });
  const auto http11 = Fetch(server.port(), "GET", "/");
  ASSERT_TRUE(http11);
  EXPECT_TRUE(http11->chunked);
  EXPECT_FALSE(http11->Header("content-length"));
  EXPECT_EQ(http11->body, big);

  auto old_client = TestConnection::Open(server.port());
  ASSERT_TRUE(old_client->Send("GET / HTTP/1.0\r\n\r\n"));
  const auto http10 = old_client->ReadResponse();
  ASSERT_TRUE(http10);
  // Chunked coding does not exist in HTTP/1.0, so the end of the body is marked by closing the
  // connection instead.
  EXPECT_FALSE(http10->chunked);
  EXPECT_EQ(http10->body, big);
}

TEST(ServerTest, TheFirstStatusWinsAndHeadersChangedAfterItAreIgnored) {
  RunningServer server([](ResponseWriter& w, Request&) {
    w.Header().Set("X-Before", "kept");
    w.WriteHeader(201);
    w.Header().Set("X-After", "dropped");
    // The status line was settled by the 201, so this call must change nothing, and the body
    // written after it still belongs to the 201.
    w.WriteHeader(500);
    Reply(w, "made");
  });
  const auto response = Fetch(server.port(), "GET", "/");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->Header("x-before"), "kept");
  EXPECT_FALSE(response->Header("x-after"));
}

TEST(ServerTest, MalformedRequestsGetA400AndTheServerCarriesOn) {
  std::atomic<int> served = 0;
  RunningServer server([&](ResponseWriter& w, Request&) {
    ++served;
    Reply(w, "ok");
  });
  struct Case {
    std::string request;
    int status;
  };
  // The last three depend on sizes and framing. The 70 KiB header exceeds the default
  // max_header_bytes of 64 KiB. The declared length of 999999999 exceeds the 1 MiB max_body_bytes
  // and is refused from the header alone, as no body is ever sent. A Content-Length together with
  // chunked coding gives two answers to where the request ends.
  const Case cases[] = {
      {"NOT A REQUEST\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n\r\n", 400},  // no Host
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET nowhere HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n", 413},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    auto connection = TestConnection::Open(server.port());
    ASSERT_TRUE(connection);
    // The result is left unchecked because the server may answer and close before it has taken the
    // whole oversized request, which can make the send fail.
    connection->Send(c.request);
    const auto response = connection->ReadResponse();
    ASSERT_TRUE(response) << c.request.substr(0, 40);
    EXPECT_EQ(response->status, c.status) << c.request.substr(0, 40);
    EXPECT_EQ(response->Header("content-type"), "text/plain; charset=utf-8");
    // After a request that cannot be parsed there is no reliable place to look for the next one,
    // so the connection must not be reused.
    EXPECT_TRUE(connection->ClosedByPeer()) << c.request.substr(0, 40);
  }
  // None of the bad requests may reach the handler. This has to be checked before the Fetch below,
  // which raises the count to one.
  EXPECT_EQ(served, 0);
  EXPECT_EQ(Fetch(server.port(), "GET", "/")->body, "ok");
}

TEST(ServerTest, ServesConnectionsConcurrently) {
  // The first request's handler only returns once the second one has run.
  std::promise<void> second_ran;
  auto second_ran_future = second_ran.get_future().share();
  RunningServer server([&](ResponseWriter& w, Request& r) {
    if (r.path == "/first") {
      // The wait is bounded so that a server handling one request at a time fails with "alone"
      // instead of hanging the test.
      const bool ran = second_ran_future.wait_for(10s) == std::future_status::ready;
      Reply(w, ran ? "after second" : "alone");
    } else {
      // A promise can be set only once, so the test must send exactly one request for a path other
      // than /first.
      second_ran.set_value();
      Reply(w, "second");
    }
  });
  auto first =
      std::async(std::launch::async, [&] { return Fetch(server.port(), "GET", "/first"); });
  // Gives /first time to reach its handler. If /second came first, the promise would already be
  // set and the test would pass without showing any overlap.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Fetch(server.port(), "GET", "/second")->body, "second");
  EXPECT_EQ(first.get()->body, "after second");
}

TEST(ServerTest, AClientThatGoesAwayEndsTheRequestContext) {
  std::promise<bool> ended;
  RunningServer server([&](ResponseWriter&, Request& r) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate is never true and nobody notifies, so the wait ends only when the stop token
    // fires or after 10 seconds. It returns the predicate's value, false in both cases, which is
    // why the verdict is taken from the context's error instead.
    const bool stopped = cv.wait_for(lock, r.context.StopToken(), 10s, [] { return false; });
    (void)stopped;
    ended.set_value(r.context.Err().has_value() && r.context.Err()->Is(base::kCanceled));
  });
  {
    auto connection = TestConnection::Open(server.port());
    ASSERT_TRUE(connection->Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Lets the request reach its handler before the connection is destroyed at the end of the
    // block.
    std::this_thread::sleep_for(100ms);
  }  // the client hangs up while the handler waits
  auto result = ended.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

// The sockets this process holds open.
int OpenSockets() {
  int sockets = 0;
  // Walks the descriptor links that Linux keeps under /proc; descriptors from 4096 up are not
  // counted.
  for (int fd = 0; fd < 4096; ++fd) {
    char link[64];
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not terminate the text, so its length is taken from n. For a number with no
    // open descriptor n is -1 and the entry is skipped.
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string_view(link, static_cast<std::size_t>(n)).starts_with("socket:")) {
      ++sockets;
    }
  }
  return sockets;
}

// Polls `condition` for up to two seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look, for a condition that became true during the final sleep.
  return condition();
}

TEST(ServerTest, AClientThatGoesAwayHasItsSocketClosedWhileTheHandlerStillRuns) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> running = false;
  std::promise<void> handler_done;
  RunningServer server([&](ResponseWriter& w, Request& r) {
    if (r.path != "/slow") return Reply(w, "next");
    running = true;
    // Blocks whatever the context says, so the server has to notice the hang-up and close the
    // socket without any help from the handler.
    released.wait();               // a handler that does not watch its context
    (void)w.Write("late answer");  // goes nowhere: the socket is gone
    handler_done.set_value();
  });
  // Taken once the server is running, so that its listening socket is already part of the
  // baseline.
  const int before = OpenSockets();
  {
    auto connection = TestConnection::Open(server.port());
    ASSERT_TRUE(connection->Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    EXPECT_EQ(OpenSockets(), before + 2);  // the client's end and the server's
  }
  // The handler is still held here, since release is set only below. The count can drop by two
  // only if the server closes its end without waiting for the handler to return.
  EXPECT_TRUE(Eventually([&] { return OpenSockets() == before; }))
      << "the server's end stays open while the handler runs";
  // The handler has to be released before the server is destroyed, because the destructor waits
  // for running handlers.
  release.set_value();
  // Makes sure the late write to the closed connection has happened before the next request checks
  // that the server still works.
  handler_done.get_future().wait();
  EXPECT_EQ(Fetch(server.port(), "GET", "/next")->body, "next");
}

TEST(ServerTest, BlockingHandlersRunOnBoundedThreadsAndTheOverflowGetsA503) {
  ServerOptions options;
  options.max_workers = 2;
  options.max_queued_requests = 1;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running = 0, most = 0, served = 0;
  RunningServer server(
      [&](ResponseWriter& w, Request&) {
        const int now = ++running;
        // Raises `most` to `now` without a lock. A failed exchange reloads `seen`: with now 2 and
        // seen 1, if another thread stores 2 first, seen becomes 2 and the loop ends with nothing
        // left to do.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        released.wait();
        --running;
        // Counted before the reply is written, so that a client holding its response can rely on
        // the count including it.
        ++served;
        Reply(w, "done");
      },
      options);

  // Two run, one waits in the queue, and the next two are turned away.
  std::vector<TestConnection> admitted;
  for (int i = 0; i < 3; ++i) {
    auto connection = TestConnection::Open(server.port());
    ASSERT_TRUE(connection);
    admitted.push_back(std::move(*connection));
    ASSERT_TRUE(admitted.back().Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Each of the first two must occupy a worker before the next is sent. The queue holds one
    // request, so sending them in a burst could overflow it and have an admitted request refused.
    // The third never shows in `running` while the workers are held, hence the plain sleep after
    // the loop.
    if (i < 2) {
      ASSERT_TRUE(Eventually([&] { return running == i + 1; }));
    }
  }
  std::this_thread::sleep_for(50ms);  // the third is read and queued
  for (int i = 0; i < 2; ++i) {
    const auto refused = Fetch(server.port(), "GET", "/more");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->Header("retry-after"), "1");
  }
  // The refusals were answered while both workers were held, so a 503 needs no worker.
  EXPECT_EQ(running, 2);

  release.set_value();
  for (auto& connection : admitted) {
    const auto response = connection.ReadResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "done");
  }
  EXPECT_EQ(served, 3);
  // The queued request ran as well, but only after a worker came free, so the peak stays at
  // max_workers.
  EXPECT_EQ(most, 2);
}

TEST(ServerTest, ShutdownFinishesTheRequestsInFlightAndAcceptsNoMore) {
  struct Case {
    const char* what;
    std::chrono::milliseconds handler_time;
    std::chrono::milliseconds grace;
    bool finished;  // within the grace
  };
  // With 300ms of work and 5s of grace, Shutdown waits for the handler and gives true. With 1s of
  // work and 200ms of grace it gives up while the handler still sleeps and gives false.
  const Case cases[] = {
      {"in time", 300ms, 5s, true},
      {"past the grace", 1s, 200ms, false},
  };
  for (const Case& c : cases) {
    std::atomic<bool> started = false;
    Server server([&](ResponseWriter& w, Request&) {
      started = true;
      std::this_thread::sleep_for(c.handler_time);
      Reply(w, "finished");
    });
    // Port 0 lets the system choose a free port, which can be read once Listen has succeeded. As
    // the socket is listening before Serve starts, a client that connects early just waits in the
    // queue.
    ASSERT_TRUE(server.Listen("127.0.0.1:0"));
    const std::uint16_t port = server.Port();
    auto serving = std::async(std::launch::async, [&] { return server.Serve(); });
    auto response = std::async(std::launch::async, [&] { return Fetch(port, "GET", "/slow"); });
    // Without this, Shutdown might begin before the request is in flight and would have nothing to
    // wait for.
    ASSERT_TRUE(Eventually([&] { return started.load(); })) << c.what;

    EXPECT_EQ(server.Shutdown(c.grace), c.finished) << c.what;
    EXPECT_EQ(serving.get().message(), "http: Server closed") << c.what;
    EXPECT_FALSE(TestConnection::Open(port)) << c.what << ": still accepting";
    const auto answer = response.get();
    // Past the grace the request is cut off, so nothing is asserted about what its client got.
    if (c.finished) {
      ASSERT_TRUE(answer) << c.what;
      EXPECT_EQ(answer->body, "finished");
    }
  }
}

TEST(ServerTest, StalledAndIdleClientsAreDisconnected) {
  ServerOptions options;
  // The two limits cover different states: a client that has begun a request falls under
  // read_timeout, a silent one under idle_timeout. The defaults of 30 and 120 seconds would
  // outlast the 5 second waits below.
  options.read_timeout = 200ms;
  options.idle_timeout = 300ms;
  RunningServer server([](ResponseWriter& w, Request&) { Reply(w, "ok"); }, options);

  auto stalled = TestConnection::Open(server.port());
  ASSERT_TRUE(stalled->Send("GET / HTTP/1.1\r\nHost: x\r\n"));  // never finishes its headers
  auto idle = TestConnection::Open(server.port());              // never sends anything
  EXPECT_TRUE(stalled->ClosedByPeer(5s));
  EXPECT_TRUE(idle->ClosedByPeer(5s));
  EXPECT_EQ(Fetch(server.port(), "GET", "/")->body, "ok");
}

TEST(ServerTest, ASlowReaderHoldsUpNeitherTheIoThreadNorOtherClients) {
  const std::string big(8 * 1024 * 1024, 'z');
  ServerOptions options;
  // With a single I/O thread, a write that blocked it would leave /small unanswered, so the test
  // cannot pass by using another thread.
  options.io_threads = 1;
  // /bytes, /file and /small run on the I/O thread and /worker on a worker, so slow responses are
  // tried from both kinds of thread, and on the I/O thread from memory as well as from a file.
  options.runs_inline = [](const Request& r) {
    return r.path != "/worker";
  };
  testing_support::TempDir dir;
  dir.Write("big.bin", big);
  const int file = ::open((dir.path() / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  RunningServer server(
      [&](ResponseWriter& w, Request& r) {
        if (r.path == "/small") return Reply(w, "small");
        w.Header().Set("Content-Length", std::to_string(big.size()));
        if (r.path == "/file") {
          ASSERT_TRUE(w.WriteFile(file, 0, big.size()));
        } else {
          for (std::size_t at = 0; at < big.size(); at += 100000) {
            ASSERT_TRUE(w.Write(std::string_view(big).substr(at, 100000)));
          }
        }
      },
      options);
  for (const std::string path : {"/bytes", "/file", "/worker"}) {
    auto slow = TestConnection::Open(server.port());
    ASSERT_TRUE(slow->Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::this_thread::sleep_for(100ms);  // the response fills every buffer on the way
    // This is the point of the test: the slow client has read nothing yet, so most of its 8 MiB is
    // still pending while another client is served.
    EXPECT_EQ(Fetch(server.port(), "GET", "/small")->body, "small") << path;
    const auto response = slow->ReadResponse();
    ASSERT_TRUE(response) << path;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 8 MiB strings.
    EXPECT_TRUE(response->body == big) << path;
    // The connection carries on afterwards.
    ASSERT_TRUE(slow->Send("GET /small HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(slow->ReadResponse()->body, "small") << path;
  }
  ::close(file);
}

TEST(ServerTest, AReaderThatStopsReadingIsCutOffAfterTheWriteLimit) {
  ServerOptions options;
  options.write_timeout = 300ms;
  options.runs_inline = [](const Request& r) {
    return r.path == "/inline";
  };
  // Has to be larger than what the socket buffers at both ends can take in, so that the write
  // stalls until the client reads.
  const std::string big(16 * 1024 * 1024, 'q');
  RunningServer server([&](ResponseWriter& w, Request&) { (void)w.Write(big); }, options);
  for (const char* path : {"/inline", "/worker"}) {
    auto stuck = TestConnection::Open(server.port());
    ASSERT_TRUE(stuck->Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    // More than three times the write limit, during which the response makes no progress once the
    // buffers are full.
    std::this_thread::sleep_for(1s);  // never reads while the limit passes
    EXPECT_TRUE(stuck->ClosedByPeer(10s)) << path;
  }
  // The same 16 MiB arrive whole under the same 300ms limit when the client reads, since the limit
  // applies to writes that stop making progress.
  EXPECT_EQ(Fetch(server.port(), "GET", "/inline")->body.size(), big.size());
}

TEST(ServerTest, ListenReportsBadAddressesAndPortsInUse) {
  RunningServer first([](ResponseWriter& w, Request&) { Reply(w, "x"); });
  Server second([](ResponseWriter&, Request&) {});
  const auto in_use = second.Listen("127.0.0.1:" + std::to_string(first.port()));
  ASSERT_FALSE(in_use);
  EXPECT_NE(in_use.error().message().find("in use"), std::string::npos) << in_use.error().message();
  // In turn: a service name instead of a number, no port at all, no colon, and a number above
  // 65535, the highest port.
  for (const char* bad : {":http-alt", ":", "8080", ":70000"}) {
    EXPECT_FALSE(second.Listen(bad)) << bad;
  }
}

TEST(ServerTest, ListensOnIpv4AndIpv6WhenNoHostIsGiven) {
  Server server([](ResponseWriter& w, Request&) { Reply(w, "both"); });
  ASSERT_TRUE(server.Listen(":0"));
  auto serving = std::async(std::launch::async, [&] { return server.Serve(); });
  auto v4 = TestConnection::Open(server.Port(), "127.0.0.1");
  auto v6 = TestConnection::Open(server.Port(), "::1");
  ASSERT_TRUE(v4);
  ASSERT_TRUE(v6);
  // Both connections use the one port number, so a single Listen must have covered both address
  // families.
  for (TestConnection* c : {&*v4, &*v6}) {
    ASSERT_TRUE(c->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(c->ReadResponse()->body, "both");
  }
  // Serve returns only once the server is stopped, so reading its future before this call would
  // block for ever.
  server.Stop();
  EXPECT_EQ(serving.get().message(), "http: Server closed");
}

// A listening TCP socket on a free loopback port, as a service manager
// makes one; `type` SOCK_DGRAM or `listening` false make the wrong kinds.
int MadeSocket(int type = SOCK_STREAM, bool listening = true) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and bind picks a free one. The checks below are EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd, SOMAXCONN), 0);
  }
  return fd;
}

TEST(ServerTest, AdoptsAListeningTcpSocketAndRefusesAnythingElse) {
  testing_support::TempDir dir;
  dir.Write("file", "x");
  struct Case {
    const char* what;
    int fd;
    const char* error;
  };
  const Case refused[] = {
      {"a file", ::open((dir.path() / "file").c_str(), O_RDONLY | O_CLOEXEC), "not a socket"},
      {"a datagram socket", MadeSocket(SOCK_DGRAM, false), "not a TCP socket"},
      {"a socket that does not listen", MadeSocket(SOCK_STREAM, false), "is not listening"},
  };
  for (const Case& c : refused) {
    Server server([](ResponseWriter&, Request&) {});
    const auto adopted = server.Adopt(c.fd);
    ASSERT_FALSE(adopted) << c.what;
    EXPECT_NE(adopted.error().message().find(c.error), std::string::npos)
        << c.what << ": " << adopted.error().message();
    // Closing succeeds only if the descriptor is still open. Had Adopt closed it on refusal, this
    // would return -1.
    EXPECT_EQ(::close(c.fd), 0) << c.what << ": left open for its owner";
  }

  Server server([](ResponseWriter& w, Request&) { Reply(w, "adopted"); });
  // The server owns the descriptor after a successful Adopt, so the test must not close it.
  ASSERT_TRUE(server.Adopt(MadeSocket()));
  auto serving = std::async(std::launch::async, [&] { return server.Serve(); });
  const auto response = Fetch(server.Port(), "GET", "/");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "adopted");
  server.Stop();
  EXPECT_EQ(serving.get().message(), "http: Server closed");
}

// A restart in small: the socket's holder hands it to one server, then to
// the next. When the first shuts down it closes the connection that has
// been idle a while at once, answers one more request on a connection in
// use a moment ago (with "Connection: close": its client may be sending it
// as the shutdown begins) and finishes the request in flight. A connection
// made while neither serves waits in the queue and is answered by the next.
TEST(ServerTest, ShutdownClosesIdleConnectionsAndLeavesTheQueueToTheSocketsNextServer) {
  const int held = MadeSocket();
  std::atomic<bool> slow_started = false;
  const auto handler = [&](ResponseWriter& w, Request& r) {
    if (r.path == "/slow") {
      slow_started = true;
      std::this_thread::sleep_for(1500ms);
    }
    Reply(w, "first");
  };
  auto first = std::make_unique<Server>(handler);
  // Adopt takes ownership, so it gets a duplicate. Both descriptors refer to the same listening
  // socket, whose queue of connections lives on for as long as either is open.
  ASSERT_TRUE(first->Adopt(::fcntl(held, F_DUPFD_CLOEXEC, 0)));
  const std::uint16_t port = first->Port();
  auto serving = std::async(std::launch::async, [&] { return first->Serve(); });
  const auto request = [](TestConnection& c, const char* path) {
    return c.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
  };

  auto idle = TestConnection::Open(port);
  ASSERT_TRUE(request(*idle, "/"));
  ASSERT_EQ(idle->ReadResponse()->body, "first");
  // `idle` and `in_use` have both had one request answered when the shutdown begins; the time that
  // has passed since then is what tells them apart.
  std::this_thread::sleep_for(1200ms);  // no longer in use
  auto busy = TestConnection::Open(port);
  ASSERT_TRUE(request(*busy, "/slow"));
  ASSERT_TRUE(Eventually([&] { return slow_started.load(); }));
  auto in_use = TestConnection::Open(port);
  ASSERT_TRUE(request(*in_use, "/"));
  ASSERT_EQ(in_use->ReadResponse()->body, "first");

  // Shutdown blocks until the slow request is done, so it runs on a thread of its own while this
  // one watches the connections.
  auto shutdown = std::async(std::launch::async, [&] { return first->Shutdown(10s); });
  // The 500ms limit is well short of the 1500ms that /slow takes, so a close that waited for the
  // slow request would come too late.
  EXPECT_TRUE(idle->ClosedByPeer(500ms)) << "the idle connection waits for the slow request";
  ASSERT_TRUE(request(*in_use, "/"));
  const auto last = in_use->ReadResponse();
  ASSERT_TRUE(last) << "a request on a connection in use meets the close";
  EXPECT_EQ(last->body, "first");
  EXPECT_EQ(last->Header("connection"), "close");
  EXPECT_TRUE(in_use->ClosedByPeer(1s));
  const auto slow = busy->ReadResponse();
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->body, "first");
  EXPECT_EQ(slow->Header("connection"), "close");
  // The slow request needs 1.5 of the 10 seconds of grace, so all requests finish in time.
  EXPECT_TRUE(shutdown.get());
  EXPECT_EQ(serving.get().message(), "http: Server closed");
  // From here on it is the test's own descriptor that keeps the listening socket open.
  first.reset();

  // The kernel completes the connection and holds the request's bytes although no server is
  // accepting, so both the open and the send succeed before `next` exists.
  auto waiting = TestConnection::Open(port);
  ASSERT_TRUE(waiting) << "refused between two servers";
  ASSERT_TRUE(waiting->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  Server next([](ResponseWriter& w, Request&) { Reply(w, "next"); });
  ASSERT_TRUE(next.Adopt(::fcntl(held, F_DUPFD_CLOEXEC, 0)));
  auto next_serving = std::async(std::launch::async, [&] { return next.Serve(); });
  const auto answer = waiting->ReadResponse();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "next");
  next.Stop();
  next_serving.get();
  ::close(held);
}

}  // namespace
}  // namespace http

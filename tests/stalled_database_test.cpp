// The built service over a database server that stops answering (SIGSTOP)
// while clients keep arriving and give up on their requests: an abandoned
// request frees its thread, its database connection and its client socket
// at once, so nothing piles up however long the stall lasts, and the page
// answers again as soon as the server does.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "http/testing/http_client.hpp"
#include "mysql/testing/test_database.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::TestConnection;

struct Footprint {
  int threads = 0;
  int descriptors = 0;
};

Footprint FootprintOf(pid_t pid) {
  Footprint footprint;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) footprint.threads = std::stoi(line.substr(8));
  }
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    (void)entry;
    ++footprint.descriptors;
  }
  return footprint;
}

// Asks for the page and hangs up after `patience` without an answer; gives
// the status, or 0 when it gave up.
int AskForThePage(std::uint16_t port, std::chrono::milliseconds patience) {
  auto connection = TestConnection::Open(port);
  if (!connection) return -1;
  if (!connection->Send("GET /go/quotes HTTP/1.1\r\nHost: office\r\n\r\n")) return -1;
  const auto response = connection->ReadResponse(false, patience);
  return response ? response->status : 0;
}

TEST(StalledDatabaseTest, AbandonedRequestsHoldNothingAndThePageComesBack) {
  auto database = mysql::testing::DedicatedServer::Start();
  ASSERT_TRUE(database.has_value()) << database.error().message();
  const mysql::Config& db = (*database)->config();

  const std::uint16_t port = testing_support::FreePort();
  auto environment = testing_support::ServiceEnvironment(port);
  environment["DB_HOST"] = db.host;
  environment["DB_PORT"] = db.port;
  environment["DB_USER"] = db.user;
  environment["DB_PASSWORD"] = db.password;
  environment["DB_NAME"] = db.database;
  environment["HTTP_MAX_WORKERS"] = "16";
  auto run = testing_support::StartServing(environment, port);
  ASSERT_TRUE(run->process);
  const pid_t pid = run->process->pid();
  // Connections are dealt out to the I/O threads in turn, one per core, and
  // each thread sets up its event loop's descriptors with its first
  // connection: one page per thread first, so that the footprint at rest
  // already holds them whatever the number of cores.
  for (unsigned i = 0; i <= std::thread::hardware_concurrency(); ++i) {
    ASSERT_EQ(AskForThePage(port, 10s), 200);
  }
  const Footprint rest = FootprintOf(pid);

  (*database)->Freeze();
  // A client every 50 ms, each giving up after 300 ms.
  Footprint most = rest;
  std::vector<std::jthread> clients;
  int answered = 0;
  std::mutex mutex;
  for (int i = 0; i < 80; ++i) {
    clients.emplace_back([&] {
      const int status = AskForThePage(port, 300ms);
      const std::lock_guard lock(mutex);
      if (status != 0) ++answered;
    });
    std::this_thread::sleep_for(50ms);
    const Footprint now = FootprintOf(pid);
    most.threads = std::max(most.threads, now.threads);
    most.descriptors = std::max(most.descriptors, now.descriptors);
  }
  clients.clear();  // joins them
  EXPECT_EQ(answered, 0) << "nothing can answer while the database is frozen";
  // A few requests are in flight at any moment; every abandoned one that
  // kept its thread, connection and socket would add to these.
  EXPECT_LE(most.threads, rest.threads + 12) << "rest " << rest.threads;
  EXPECT_LE(most.descriptors, rest.descriptors + 24) << "rest " << rest.descriptors;

  // Once the clients are gone, so are the sockets and connections they held
  // (a reminder run that started meanwhile may wait on the database with
  // its connection); their threads wait idle for the next request.
  Footprint settled;
  for (int i = 0; i < 100; ++i) {
    settled = FootprintOf(pid);
    if (settled.descriptors <= rest.descriptors + 2) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LE(settled.descriptors, rest.descriptors + 2) << "rest " << rest.descriptors;

  (*database)->Thaw();
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    status = AskForThePage(port, 2s);
    if (status != 200) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 200) << run->process->Stderr();
}

}  // namespace

/*
 * Runs a Python script as a MySQL server for tests and reads back what it recorded. The
 * constructor makes an RSA key pair in a temporary directory, then starts the script on a free
 * port. Events reads the script's output file from that same directory.
 */
#include "mysql/testing/mysql8_peer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace testing_support {

// dir_ is declared before public_key_, so its path exists when this initializer uses it.
Mysql8Peer::Mysql8Peer(std::vector<std::string> options)
    : port_(FreePort()), public_key_(dir_.path() / "rsa.pub") {
  const std::string keys = "cd '" + dir_.path().string() +
                           "' && openssl genrsa -out rsa.pem 2048 2>/dev/null"
                           " && openssl rsa -in rsa.pem -pubout -out rsa.pub 2>/dev/null";
  if (std::system(keys.c_str()) != 0) {
    ADD_FAILURE() << "could not make the peer's RSA key";
    // ADD_FAILURE does not stop the test, so it goes on with process_ empty.
    return;
  }
  std::vector<std::string> arguments = {std::string(RUK_MYSQL8_PEER_SCRIPT),
                                        "--port",
                                        std::to_string(port_),
                                        "--out",
                                        (dir_.path() / "events.txt").string(),
                                        "--password",
                                        kPassword,
                                        "--rsa-key",
                                        (dir_.path() / "rsa.pem").string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  auto process =
      ChildProcess::Start("/usr/bin/python3", {{"PATH", "/usr/bin:/bin"}}, dir_.path(), arguments);
  if (!process) {
    ADD_FAILURE() << "could not start the MySQL 8 test peer";
    return;
  }
  process_.emplace(std::move(*process));
  // Without this wait a test could connect before the script reports ready.
  EXPECT_TRUE(process_->WaitForStdout("ready", std::chrono::seconds(20))) << process_->Stderr();
}

std::vector<std::string> Mysql8Peer::Events() const {
  // Reopened on each call to pick up new lines; a missing file gives an empty list.
  std::ifstream in(dir_.path() / "events.txt");
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) events.push_back(line);
  return events;
}

}  // namespace testing_support

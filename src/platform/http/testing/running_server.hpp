#pragma once

#include <gtest/gtest.h>

#include <future>

#include "http/server.hpp"

namespace testing_support {

// An in-process server on a loopback port for the length of one test.
class RunningServer {
 public:
  explicit RunningServer(http::Handler handler, http::ServerOptions options = {})
      : server_(std::move(handler), options) {
    const auto listening = server_.Listen("127.0.0.1:0");
    EXPECT_TRUE(listening.has_value()) << listening.error().message();
    serving_ = std::async(std::launch::async, [this] { return server_.Serve(); });
  }
  ~RunningServer() {
    server_.Stop();
    serving_.wait();
  }
  std::uint16_t port() const { return server_.Port(); }

 private:
  http::Server server_;
  std::future<base::Error> serving_;
};

}  // namespace testing_support

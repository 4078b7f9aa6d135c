#pragma once

// A response writer that keeps what a handler answered, for checking it.
// Header-only and free of the test framework, so that the fuzz targets
// (built without tests) use it too.

#include <string>
#include <string_view>

#include "http/response_writer.hpp"

namespace testing_support {

class RecordingWriter final : public http::ResponseWriter {
 public:
  http::Headers& Header() override { return headers_; }
  void WriteHeader(int status) override {
    if (status_ == 0) status_ = status;
  }
  base::Result<void> Write(std::string_view data) override {
    if (status_ == 0) status_ = 200;
    body_.append(data);
    return {};
  }

  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const http::Headers& headers() const { return headers_; }

 private:
  http::Headers headers_;
  int status_ = 0;
  std::string body_;
};

}  // namespace testing_support

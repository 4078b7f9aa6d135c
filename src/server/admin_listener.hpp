#pragma once

#include <atomic>
#include <memory>
#include <string_view>
#include <thread>

#include "base/error.hpp"

namespace http {
class Server;
}
namespace mysql {
class Pool;
}

namespace server {

class ServiceMetrics;

// The operator's listener (ADMIN_ADDR), apart from the office's: GET /livez
// (200 while the process serves), GET /readyz (200 when the database
// answers a ping within two seconds and the service is not stopping, else
// 503 with the reason on one line) and GET /metrics (the text exposition
// format). Everything else is 404.
class AdminListener {
 public:
  // Listens on `address` ("127.0.0.1:9090") and serves on a thread of its
  // own. The objects given must outlive the listener.
  static base::Result<std::unique_ptr<AdminListener>> Start(std::string_view address,
                                                            const ServiceMetrics& metrics,
                                                            mysql::Pool& pool,
                                                            const std::atomic<bool>& stopping);
  ~AdminListener();  // stops serving
  AdminListener(const AdminListener&) = delete;
  AdminListener& operator=(const AdminListener&) = delete;

 private:
  explicit AdminListener(std::unique_ptr<http::Server> server);
  std::unique_ptr<http::Server> server_;
  std::jthread thread_;
};

}  // namespace server

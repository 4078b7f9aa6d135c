// The database's own rate for the quotes page's two statements, the
// baseline of bench/page/run: each thread has its own connection, prepares
// both statements once, and then runs them one after the other (a "page"),
// fetching every row, as fast as it can.
//
//   page_db_rate THREADS SECONDS      (the server from DB_*)
//
// Prints "PAGES_PER_SECOND <n>". The statement texts are taken from the
// query layer itself, so the baseline runs exactly what the page runs.

#include <fmt/format.h>
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mysql/pool.hpp"
#include "ruk/db/db.hpp"

namespace {

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Runs nothing; keeps the text of every statement handed to it.
class TextCatcher final : public mysql::Querier {
 public:
  std::vector<std::string> texts;

  base::Result<mysql::ExecResult> ExecContext(const base::Context&, std::string_view query,
                                              std::span<const mysql::Value>) override {
    texts.emplace_back(query);
    return base::Fail("not run");
  }
  base::Result<mysql::Stmt> PrepareContext(const base::Context&, std::string_view query) override {
    texts.emplace_back(query);
    return base::Fail("not run");
  }
  base::Result<mysql::Rows> QueryContext(const base::Context&, std::string_view query,
                                         std::span<const mysql::Value>) override {
    texts.emplace_back(query);
    return base::Fail("not run");
  }
  mysql::Row QueryRowContext(const base::Context& ctx, std::string_view query,
                             std::span<const mysql::Value> args) override {
    return mysql::Row(QueryContext(ctx, query, args));
  }
};

[[noreturn]] void Die(const std::string& why) {
  fmt::print(stderr, "page_db_rate: {}\n", why);
  std::exit(1);
}

// Runs `stmt` with `days` and fetches every row.
void RunOnce(MYSQL_STMT* stmt, long long days) {
  MYSQL_BIND param{};
  param.buffer_type = MYSQL_TYPE_LONGLONG;
  param.buffer = &days;
  if (mysql_stmt_bind_param(stmt, &param) != 0 || mysql_stmt_execute(stmt) != 0 ||
      mysql_stmt_store_result(stmt) != 0) {
    Die(mysql_stmt_error(stmt));
  }
  while (mysql_stmt_fetch(stmt) == 0) {
  }
  mysql_stmt_free_result(stmt);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Die("usage: page_db_rate THREADS SECONDS");
  const int threads = std::atoi(argv[1]);
  const auto duration = std::chrono::seconds(std::atoi(argv[2]));

  TextCatcher catcher;
  const ruk::db::Queries queries = ruk::db::New(catcher);
  (void)queries.GetExpiringSoonQuotes(base::Context::Background(), mysql::Value(std::int64_t{7}));
  (void)queries.GetRecentlyExpiredQuotes(base::Context::Background(),
                                         mysql::Value(std::int64_t{60}));
  if (catcher.texts.size() != 2) Die("the page's statements were not caught");

  mysql_library_init(0, nullptr, nullptr);
  std::atomic<long long> pages = 0;
  std::atomic<bool> running = true;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      mysql_thread_init();
      MYSQL* mysql = mysql_init(nullptr);
      const unsigned protocol = MYSQL_PROTOCOL_TCP;
      mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
      mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
      if (!mysql_real_connect(
              mysql, Env("DB_HOST", "127.0.0.1").c_str(), Env("DB_USER", "ruk").c_str(),
              Env("DB_PASSWORD", "").c_str(), Env("DB_NAME", "ruk").c_str(),
              static_cast<unsigned>(std::atoi(Env("DB_PORT", "3306").c_str())), nullptr, 0)) {
        Die(mysql_error(mysql));
      }
      MYSQL_STMT* soon = mysql_stmt_init(mysql);
      MYSQL_STMT* expired = mysql_stmt_init(mysql);
      for (auto [stmt, text] : {std::pair{soon, &catcher.texts[0]}, {expired, &catcher.texts[1]}}) {
        if (mysql_stmt_prepare(stmt, text->data(), text->size()) != 0) Die(mysql_stmt_error(stmt));
      }
      while (running) {
        RunOnce(soon, 7);
        RunOnce(expired, 60);
        ++pages;
      }
      mysql_stmt_close(soon);
      mysql_stmt_close(expired);
      mysql_close(mysql);
      mysql_thread_end();
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // all connected and warm
  const long long warm = pages;
  std::this_thread::sleep_for(duration);
  const long long done = pages - warm;
  running = false;
  for (std::thread& worker : workers) worker.join();
  fmt::print("PAGES_PER_SECOND {:.0f}\n", static_cast<double>(done) / duration.count());
}

#include "mysql/named_lock.hpp"

#include <fmt/format.h>
#include <mysql.h>

#include <chrono>

namespace mysql {
namespace {

// Releasing must not hold up the holder for long when the server stalls.
constexpr std::chrono::seconds kReleaseTimeout{5};

}  // namespace

base::Result<std::optional<NamedLock>> NamedLock::TryAcquire(Pool& pool, const base::Context& ctx,
                                                             std::string_view name) {
  if (name.empty() || name.size() > kMaxName) {
    return base::Fail(fmt::format("lock name {:?} is empty or longer than {}", name, kMaxName));
  }
  auto lease = pool.Acquire(ctx);
  if (!lease) return base::Fail(std::move(lease.error()));
  std::string escaped(name.size() * 2 + 1, '\0');
  escaped.resize(mysql_real_escape_string(lease->Handle(), escaped.data(), name.data(),
                                          static_cast<unsigned long>(name.size())));
  // Locks are the server's, shared by all its databases: the name starts with
  // a digest of the whole database name, which fits the server's 64
  // characters however long that name is.
  std::string expression =
      fmt::format("CONCAT(LEFT(SHA2(DATABASE(), 256), {}), ':', '{}')", kDigestLength, escaped);
  const auto got = lease->QueryText(ctx, fmt::format("SELECT GET_LOCK({}, 0)", expression));
  if (!got) return base::Fail(std::move(got.error()));
  if (got->size() != 1 || got->front().size() != 1 || !got->front()[0]) {
    return base::Fail(fmt::format("the server could not take lock {:?}", name));
  }
  if (*got->front()[0] != "1") return std::optional<NamedLock>();  // held elsewhere
  return std::optional<NamedLock>(NamedLock(std::move(*lease), std::move(expression)));
}

NamedLock::~NamedLock() {
  if (lease_.Handle() == nullptr) return;  // moved from
  auto [ctx, unused] = base::Context::WithTimeout(base::Context::Background(), kReleaseTimeout);
  if (!lease_.Execute(ctx, fmt::format("DO RELEASE_LOCK({})", expression_))) lease_.Discard();
}

}  // namespace mysql

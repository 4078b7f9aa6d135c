#pragma once

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/endpoints.hpp"
#include "mysql/pool.hpp"
#include "mysql/security.hpp"

namespace mysql::internal {

// Opens a connection to the server `server` over TCP, as `config` says, with
// utf8mb4, the configured time limits and `security`. Waiting for the server
// is interrupted when `ctx` ends, which the call then reports; a server that
// accepts the connection but never answers fails it after
// config.connect_timeout.
base::Result<MYSQL*> ConnectContext(const base::Context& ctx, const Config& config,
                                    const Endpoint& server, const Security& security);

}  // namespace mysql::internal

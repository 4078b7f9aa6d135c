#include "mysql/error_kinds.hpp"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <array>

namespace mysql::internal {
namespace {

// Server errors after which the server has closed the session or the packet
// stream can no longer be trusted. Numbers of both servers: 3169 and 4031
// are MySQL 8's (a killed session; an idle client disconnected), 1927 is
// MariaDB's killed connection. Where MariaDB gives one of them another
// meaning, a connection is only reopened needlessly.
constexpr std::array<unsigned, 14> kSessionEnding = {
    ER_SERVER_SHUTDOWN,
    ER_ABORTING_CONNECTION,
    ER_NET_PACKET_TOO_LARGE,
    ER_NET_PACKETS_OUT_OF_ORDER,
    ER_NET_UNCOMPRESS_ERROR,
    ER_NET_READ_ERROR,
    ER_NET_READ_INTERRUPTED,
    ER_NET_ERROR_ON_WRITE,
    ER_NET_WRITE_INTERRUPTED,
    ER_NEW_ABORTING_CONNECTION,
    ER_CONNECTION_KILLED,
    3169,  // ER_SESSION_WAS_KILLED
    4031,  // ER_CLIENT_INTERACTION_TIMEOUT
    1043,  // ER_HANDSHAKE_ERROR
};

}  // namespace

bool BreaksConnection(unsigned number) {
  if (number >= CR_MIN_ERROR && number <= CR_MAX_ERROR) return true;
  if (number >= CER_MIN_ERROR && number <= CER_MAX_ERROR) return true;
  return std::ranges::find(kSessionEnding, number) != kSessionEnding.end();
}

}  // namespace mysql::internal

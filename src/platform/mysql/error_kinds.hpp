#pragma once

namespace mysql::internal {

// Whether a call that failed with error `number` leaves its connection
// unusable: every error of the client itself (lost, broken, out of sync,
// refused by the client), and the server errors that end or spoil the
// session (shutdown, killed, closed for idling, a broken packet stream).
// Errors about the statement alone (syntax, constraints, lock waits) leave
// the connection as good as before.
bool BreaksConnection(unsigned number);

}  // namespace mysql::internal

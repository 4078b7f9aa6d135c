#pragma once

// Header values every Internet message carries: its date and its unique id.

#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "base/error.hpp"

namespace smtp {

// `when` as a message date in its own zone, with a numeric offset:
// "Tue, 15 Dec 2026 19:45:24 +1100".
std::string FormatMessageDate(const base::DateTime& when);

// A new message id, "<unique@domain>". The unique part is 128 random bits in
// hex, so that no two messages share an id whatever process made them. The
// domain is that of `sender` ("Sales <sales@office.example>" or a bare
// address), or this machine's host name when the sender has none that a
// message id may hold; either way only the characters a message id allows.
// Fails only when the system has no random bytes to give.
base::Result<std::string> NewMessageId(std::string_view sender);

// Whether `address` is a bare mailbox, "local@domain", fit to stand both in
// MAIL FROM and in a From header: one "@" with something on either side and
// no blank, control character, quote, comma or angle bracket anywhere.
bool IsMailboxAddress(std::string_view address);

// The domain of an address when it is a plain dot-atom ("office.example"),
// else empty.
std::string_view DotAtomDomain(std::string_view address);

}  // namespace smtp

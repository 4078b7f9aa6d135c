/*
 * Formats the Date and Message-ID values of a mail and checks addresses. NewMessageId joins random
 * hex digits to a domain taken from the sender, else from the host name, else localhost; IsDotAtom
 * vets the first two. The functions share no state.
 */
#include "smtp/message_headers.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <climits>

namespace smtp {
namespace {

// Indexed by the civil weekday, so the order, with Sunday as 0, must stay.
constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The printable characters of an atom other than letters and digits.
bool IsAtomText(char c) {
  // Plain ranges keep the test independent of the locale and leave out bytes beyond ASCII.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms joined by single dots.
bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = 0;
  for (const char c : text) {
    // A dot is refused only after another dot, so a.b passes and a..b fails.
    if (c == '.' ? previous == '.' : !IsAtomText(c)) return false;
    previous = c;
  }
  return true;
}

std::string HostName() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  // The array starts zeroed and its last byte is withheld from gethostname, so even a truncated
  // name is terminated.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return std::string(name.data());
}

// Nothing but a strong random source makes an id unique across machines; a
// repeated id can make a mailbox drop the message as a duplicate.
base::Result<std::string> RandomHex() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return base::Fail("no random bytes for a message id");
  }
  std::string hex;
  // Two digits per byte, zero-padded, make 32 characters in all; 0x0a gives 0a.
  for (const unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace

std::string FormatMessageDate(const base::DateTime& when) {
  const base::CivilTime civil = when.Civil();
  // An offset of -12600 seconds gives -210 minutes and prints as -0330. The sign is taken from the
  // minutes, since -30 minutes would lose it in a division to hours.
  const auto offset_minutes = civil.utc_offset.count() / 60;
  const auto magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} {}{:02}{:02}", kDays[civil.weekday],
                     civil.day, kMonths[civil.month - 1], civil.year, civil.hour, civil.minute,
                     civil.second, offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string_view DotAtomDomain(std::string_view address) {
  if (const std::size_t open = address.rfind('<'); open != std::string_view::npos) {
    address.remove_prefix(open + 1);
    address = address.substr(0, address.find('>'));
  }
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::string_view domain = address.substr(at + 1);
  return IsDotAtom(domain) ? domain : std::string_view();
}

base::Result<std::string> NewMessageId(std::string_view sender) {
  auto unique = RandomHex();
  if (!unique) return base::Fail(std::move(unique.error()));
  std::string domain(DotAtomDomain(sender));
  if (domain.empty()) domain = HostName();
  // Also catches an empty host name, which is what HostName returns on failure.
  if (!IsDotAtom(domain)) domain = "localhost";
  return fmt::format("<{}@{}>", *unique, domain);
}

bool IsMailboxAddress(std::string_view address) {
  const std::size_t at = address.find('@');
  // Requires exactly one @ with text on both sides: a@b passes, while @b, a@ and a@b@c fail.
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (const char c : address) {
    // Where char is signed, UTF-8 bytes are negative and would fail the comparison with a blank;
    // the cast lets them through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f || c == '"' || c == ',' || c == '<' || c == '>' || c == '(' ||
        c == ')' || c == ';' || c == '\\') {
      return false;
    }
  }
  return true;
}

}  // namespace smtp

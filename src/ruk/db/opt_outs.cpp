/*
 * Looks up, records, withdraws and lists reminder opt-outs, with one fixed SQL text per operation.
 * Each address bound to a statement goes through Normalized first, so inserts, lookups and deletes
 * agree on one spelling. Database failures come back as failed Results, while "already there" and
 * "was not there" are ordinary false values. Nothing is cached between calls, so an answer
 * reflects the table at the time of the query.
 */
#include "ruk/db/opt_outs.hpp"

#include <fmt/format.h>

#include <array>

#include "base/ascii.hpp"
#include "mysql/rows.hpp"

namespace ruk::db {
namespace {

constexpr std::string_view kHas = "SELECT COUNT(*) FROM reminder_opt_outs WHERE address = ?";
// An opt-out already there keeps its time and source (and the grant stays
// INSERT alone). IGNORE would also cut an address too long for the column,
// so Add refuses those first.
constexpr std::string_view kAdd =
    "INSERT IGNORE INTO reminder_opt_outs (address, opted_out_at, source) VALUES (?, ?, ?)";
// The longest address a mailbox may have (RFC 5321's path, less its <>).
constexpr std::size_t kMaxAddress = 254;
constexpr std::string_view kRemove = "DELETE FROM reminder_opt_outs WHERE address = ?";
constexpr std::string_view kList =
    "SELECT address, opted_out_at, source FROM reminder_opt_outs ORDER BY address";
// Check walks this array, so a new statement must be listed here too or Check passes without
// trying it.
constexpr std::array kStatements = {kHas, kAdd, kRemove, kList};

}  // namespace

std::string_view OptOutSourceName(OptOutSource source) {
  switch (source) {
    case OptOutSource::kLink:
      return "link";
    case OptOutSource::kOneClick:
      return "one-click";
    case OptOutSource::kOffice:
      return "office";
  }
  // Reached only by a value that is none of the three enumerators, such as a cast integer.
  return "office";
}

// " AbC " becomes "abc".
std::string OptOutTable::Normalized(std::string_view address) {
  return base::ascii::Lowered(base::ascii::TrimSpace(address));
}

base::Result<bool> OptOutTable::Has(const base::Context& ctx, std::string_view address) const {
  const mysql::Value args[] = {mysql::ToValue(Normalized(address))};
  std::int64_t count = 0;
  if (auto scanned = db_.QueryRowContext(ctx, kHas, args).Scan(count); !scanned) {
    return base::Fail(scanned.error());
  }
  // COUNT(*) yields a row even when nothing matches, so an unknown address scans as 0 and needs no
  // special case.
  return count > 0;
}

base::Result<bool> OptOutTable::Add(const base::Context& ctx, std::string_view address,
                                    OptOutSource source) const {
  // Measured after trimming, so surrounding blanks do not count: 254 passes, 255 is refused before
  // any SQL runs.
  if (Normalized(address).size() > kMaxAddress) {
    return base::Fail(
        fmt::format("an address of more than {} characters is no mailbox's", kMaxAddress));
  }
  const mysql::Value args[] = {mysql::ToValue(Normalized(address)),
                               mysql::Value(base::DateTime::Now(nullptr)),
                               mysql::ToValue(OptOutSourceName(source))};
  auto added = db_.ExecContext(ctx, kAdd, args);
  if (!added) return base::Fail(added.error());
  // INSERT IGNORE affects one row for a new address and none for one already there.
  return added->rows_affected == 1;
}

base::Result<bool> OptOutTable::Remove(const base::Context& ctx, std::string_view address) const {
  const mysql::Value args[] = {mysql::ToValue(Normalized(address))};
  auto removed = db_.ExecContext(ctx, kRemove, args);
  if (!removed) return base::Fail(removed.error());
  return removed->rows_affected > 0;
}

base::Result<std::vector<OptOut>> OptOutTable::List(const base::Context& ctx) const {
  auto rows = db_.QueryContext(ctx, kList, {});
  if (!rows) return base::Fail(rows.error());
  std::vector<OptOut> list;
  while (rows->Next()) {
    OptOut opt_out;
    // The targets follow the column order of kList.
    if (auto scanned = rows->Scan(opt_out.Address, opt_out.When, opt_out.Source); !scanned) {
      return base::Fail(scanned.error());
    }
    list.push_back(std::move(opt_out));
  }
  // The list is handed out only once Close has succeeded; a failure here or in a scan discards the
  // rows read so far.
  if (auto closed = rows->Close(); !closed) return base::Fail(closed.error());
  return list;
}

// Stops at the first statement that cannot be prepared and returns its error.
base::Result<void> OptOutTable::Check(const base::Context& ctx) const {
  for (const std::string_view text : kStatements) {
    if (auto prepared = db_.PrepareContext(ctx, text); !prepared) {
      return base::Fail(prepared.error());
    }
  }
  return {};
}

}  // namespace ruk::db

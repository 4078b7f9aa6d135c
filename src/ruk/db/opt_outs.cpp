#include "ruk/db/opt_outs.hpp"

#include <array>

#include "base/ascii.hpp"
#include "mysql/rows.hpp"

namespace ruk::db {
namespace {

constexpr std::string_view kHas = "SELECT COUNT(*) FROM reminder_opt_outs WHERE address = ?";
constexpr std::string_view kAdd =
    "INSERT IGNORE INTO reminder_opt_outs (address, opted_out_at, source) VALUES (?, ?, ?)";
constexpr std::string_view kRemove = "DELETE FROM reminder_opt_outs WHERE address = ?";
constexpr std::string_view kList =
    "SELECT address, opted_out_at, source FROM reminder_opt_outs ORDER BY address";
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
  return "office";
}

std::string OptOutTable::Normalized(std::string_view address) {
  return base::ascii::Lowered(base::ascii::TrimSpace(address));
}

base::Result<bool> OptOutTable::Has(const base::Context& ctx, std::string_view address) const {
  const mysql::Value args[] = {mysql::ToValue(Normalized(address))};
  std::int64_t count = 0;
  if (auto scanned = db_.QueryRowContext(ctx, kHas, args).Scan(count); !scanned) {
    return base::Fail(scanned.error());
  }
  return count > 0;
}

base::Result<void> OptOutTable::Add(const base::Context& ctx, std::string_view address,
                                    OptOutSource source) const {
  const mysql::Value args[] = {mysql::ToValue(Normalized(address)),
                               mysql::Value(base::DateTime::Now(nullptr)),
                               mysql::ToValue(OptOutSourceName(source))};
  if (auto added = db_.ExecContext(ctx, kAdd, args); !added) return base::Fail(added.error());
  return {};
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
    if (auto scanned = rows->Scan(opt_out.Address, opt_out.When, opt_out.Source); !scanned) {
      return base::Fail(scanned.error());
    }
    list.push_back(std::move(opt_out));
  }
  if (auto closed = rows->Close(); !closed) return base::Fail(closed.error());
  return list;
}

base::Result<void> OptOutTable::Check(const base::Context& ctx) const {
  for (const std::string_view text : kStatements) {
    if (auto prepared = db_.PrepareContext(ctx, text); !prepared) {
      return base::Fail(prepared.error());
    }
  }
  return {};
}

}  // namespace ruk::db

#pragma once

// The addresses that asked for no more reminders: a table of the service's
// own, reminder_opt_outs, beside the sales database's tables and outside
// Queries. Addresses are kept trimmed and in lower case and compared so.

#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/datetime.hpp"
#include "base/error.hpp"
#include "mysql/querier.hpp"

namespace ruk::db {

// How an opt-out came: the link in a reminder, a mail program's one-click
// request, or the office (a request by reply or phone).
enum class OptOutSource { kLink, kOneClick, kOffice };
std::string_view OptOutSourceName(OptOutSource source);  // "link", "one-click", "office"

struct OptOut {
  std::string Address;
  base::DateTime When;  // UTC
  std::string Source;
};

// The statement that makes the table, as db/schema.sql and the upgrade
// script have it.
inline constexpr std::string_view kOptOutTableFile = "db/upgrades/reminder_opt_outs.sql";

class OptOutTable {
 public:
  explicit OptOutTable(mysql::Querier& db) : db_(db) {}

  // Whether `address` opted out.
  base::Result<bool> Has(const base::Context& ctx, std::string_view address) const;
  // Records an opt-out; one already there keeps its time and source.
  // Gives whether it is new.
  base::Result<bool> Add(const base::Context& ctx, std::string_view address,
                         OptOutSource source) const;
  // Takes an opt-out back; false when there was none.
  base::Result<bool> Remove(const base::Context& ctx, std::string_view address) const;
  base::Result<std::vector<OptOut>> List(const base::Context& ctx) const;
  // Prepares every statement (running none): fails when the table is
  // missing or the user may not use it.
  base::Result<void> Check(const base::Context& ctx) const;

  // Trimmed and in lower case, as the table keeps addresses.
  static std::string Normalized(std::string_view address);

 private:
  mysql::Querier& db_;
};

}  // namespace ruk::db

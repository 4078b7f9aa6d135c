/*
 * Runs a checked statement text through a Querier in four shapes that differ in what becomes of
 * the answer: dropped, handed back as insert id and row count, scanned from one row, or gathered
 * into a list. None of them is a template. RunMany knows the row type only through the function
 * pointers in its RowSink, so one loop serves every record type.
 */
#include "mysql/statement_kinds.hpp"

namespace mysql::detail {

base::Result<void> RunExec(Querier& db, const base::Context& ctx, std::string_view text,
                           std::span<const Value> args) {
  if (auto done = db.ExecContext(ctx, text, args); !done)
    return base::Fail(std::move(done.error()));
  return {};
}

base::Result<ExecResult> RunExecResult(Querier& db, const base::Context& ctx, std::string_view text,
                                       std::span<const Value> args) {
  return db.ExecContext(ctx, text, args);
}

base::Result<void> RunOne(Querier& db, const base::Context& ctx, std::string_view text,
                          std::span<const Value> args, std::span<const Dest> dests) {
  return db.QueryRowContext(ctx, text, args).Scan(dests);
}

base::Result<void> RunMany(Querier& db, const base::Context& ctx, std::string_view text,
                           std::span<const Value> args, const RowSink& sink) {
  auto rows = db.QueryContext(ctx, text, args);
  if (!rows) return base::Fail(std::move(rows.error()));
  sink.reserve(sink.list, rows->Count());
  std::vector<Dest> dests(sink.columns);
  while (rows->Next()) {
    sink.append(sink.list, dests);
    // append overwrites each Dest whole, so the arena has to be set again for every row, after
    // append and before Scan.
    for (Dest& dest : dests) dest.text = sink.text;
    if (auto scanned = rows->Scan(dests); !scanned) {
      (void)rows->Close();
      return scanned;
    }
  }
  // Closing explicitly (rows close themselves after the last one) surfaces
  // an error in giving the result back; then the error, if any, that cut
  // the iteration short.
  if (auto closed = rows->Close(); !closed) return closed;
  if (const auto& err = rows->Err()) return base::Fail(*err);
  return {};
}

}  // namespace mysql::detail

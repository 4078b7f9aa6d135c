#pragma once

// One listing of outstanding quotes as the page and the reminder run see it:
// the rows the database gave, a display record for each, and the text made
// for the records (dates, wording, names with capitals), held together so
// that the records' views of text stay valid exactly as long as the listing.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/datetime.hpp"
#include "base/text_arena.hpp"
#include "ruk/handlers/expiry_info.hpp"
#include "ruk/handlers/formatted_quote_row.hpp"
#include "ruk/handlers/quote_row.hpp"

namespace ruk::handlers {

class QuoteListing {
 public:
  QuoteListing() = default;

  // `rows`, one listing's rows in order, each with its days counted from the
  // same `now`; `text` holds whatever text the rows view, and the records'
  // own text joins it.
  template <typename Row>
  static QuoteListing Of(std::vector<Row> rows, base::TextArena text, const base::DateTime& now) {
    QuoteListing listing;
    listing.text_ = std::move(text);
    auto source = std::make_shared<const std::vector<Row>>(std::move(rows));
    listing.records_.reserve(source->size());
    const std::chrono::sys_days today = CalendarDay(now);
    for (const Row& row : *source) {
      listing.records_.push_back(
          formatQuoteRow(QuoteRowWrapper<const Row&>(row), today, listing.text_));
    }
    listing.source_ = std::move(source);
    return listing;
  }

  std::span<const FormattedQuoteRow> rows() const { return records_; }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }
  const FormattedQuoteRow& operator[](std::size_t i) const { return records_[i]; }

 private:
  std::shared_ptr<const void> source_;  // the rows, of whichever listing
  base::TextArena text_;
  std::vector<FormattedQuoteRow> records_;
};

}  // namespace ruk::handlers

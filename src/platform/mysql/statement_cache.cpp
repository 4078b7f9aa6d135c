/*
 * Keeps prepared statements in a list ordered by use, found through a map whose keys view the text
 * held in the list's own nodes.
 */
#include "mysql/statement_cache.hpp"

namespace mysql::internal {

MYSQL_STMT* StatementCache::Find(std::string_view query) {
  const auto found = by_text_.find(query);
  if (found == by_text_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->stmt;
}

void StatementCache::Insert(std::string_view query, MYSQL_STMT* stmt) {
  // Closes a statement already held for this text, so the emplace below never meets a taken key.
  Drop(query);
  if (entries_.size() >= kCapacity) {
    Entry& oldest = entries_.back();
    // Erased while the text its key views still exists.
    by_text_.erase(oldest.query);
    mysql_stmt_close(oldest.stmt);
    entries_.pop_back();
  }
  entries_.push_front(Entry{std::string(query), stmt});
  // Keyed by the node's copy of the text, which stays put when Find reorders the list.
  by_text_.emplace(entries_.front().query, entries_.begin());
}

void StatementCache::Drop(std::string_view query) {
  const auto found = by_text_.find(query);
  if (found == by_text_.end()) return;
  const auto entry = found->second;
  by_text_.erase(found);
  mysql_stmt_close(entry->stmt);
  entries_.erase(entry);
}

void StatementCache::Clear() {
  for (const Entry& entry : entries_) mysql_stmt_close(entry.stmt);
  entries_.clear();
  by_text_.clear();
}

}  // namespace mysql::internal

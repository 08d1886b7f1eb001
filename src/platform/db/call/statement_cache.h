// The statement cache of a session: what a parse would otherwise do again
// for a text it has seen.
//
// Two stores, both bounded and evicting the least recently used entry:
//
//   TranslationCache   per session: a statement text (with the rights
//                      holder it was resolved for) -> its kind and its
//                      translation, tagged with the catalogue version it
//                      was made under.  An entry of another version is
//                      never used: a table dropped and made again, a grant
//                      gone with its table, a synonym changed by any
//                      session all move the version on.
//   StatementPool      per connection (the session's own and each read
//                      connection): idle prepared statements by their
//                      backend text.  A cursor takes one out while it holds
//                      the statement and gives it back, reset, when it is
//                      parsed again or closed; two cursors of one text use
//                      two statements.
//
// The session's DDL and a change of the catalogue version empty both (a
// statement of the old schema would describe its old columns until its
// first step); log-off ends them with the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/db/backend/backend.h"
#include "platform/db/translator/translate.h"

namespace vdb {

// Entries each store keeps when VLM_STATEMENT_CACHE does not say otherwise.
inline constexpr std::size_t kStatementCacheDefault = 128;

// The bound of every store of a session, read at logon: VLM_STATEMENT_CACHE
// as decimal digits (0 keeps nothing), else the default.
std::size_t statement_cache_limit();

// Idle prepared statements of one connection.
class StatementPool {
 public:
  explicit StatementPool(std::size_t limit = kStatementCacheDefault) : limit_(limit) {}
  StatementPool(const StatementPool&) = delete;
  StatementPool& operator=(const StatementPool&) = delete;

  // An idle statement of `sql`, taken out of the pool; null when none.
  std::unique_ptr<Statement> take(const std::string& sql);
  // Keeps `st` (already reset) as an idle statement of `sql`; the least
  // recently given one goes when the pool is full.
  void give(const std::string& sql, std::unique_ptr<Statement> st) { give(std::string(sql), std::move(st)); }
  // The same, taking the text over (a cursor that ends gives its own).
  void give(std::string&& sql, std::unique_ptr<Statement> st);
  // Finalizes every idle statement.
  void clear();
  std::size_t size() const { return lru_.size(); }
  // Sets the bound (for entries given from now on).
  void set_limit(std::size_t limit) { limit_ = limit; }

 private:
  struct Entry {
    std::string sql;
    std::unique_ptr<Statement> st;
  };
  std::size_t limit_;
  std::list<Entry> lru_;  // most recently given first
  std::unordered_multimap<std::string_view, std::list<Entry>::iterator> by_sql_;
};

// A cached translation.
struct CachedTranslation {
  StatementKind kind = StatementKind::kQuery;
  Translation tr;
  uint64_t version = 0;  // catalogue version it was made under
};

// Translations of one session by statement text and rights holder.
class TranslationCache {
 public:
  explicit TranslationCache(std::size_t limit = kStatementCacheDefault) : limit_(limit) {}
  TranslationCache(const TranslationCache&) = delete;
  TranslationCache& operator=(const TranslationCache&) = delete;

  // The key of `text` as the rights holder (`user`, `admin`) resolves it.
  static std::string key(std::string_view text, const std::string& user, bool admin);
  // The same into *out, whose buffer is reused.
  static void key_into(std::string* out, std::string_view text, const std::string& user, bool admin);
  // The entry of `key` made under `version`, or null (an entry of another
  // version is dropped).
  const CachedTranslation* find(const std::string& key, uint64_t version);
  // Keeps a translation; the least recently used entry goes when full.
  void put(const std::string& key, StatementKind kind, const Translation& tr, uint64_t version);
  void clear();
  std::size_t size() const { return lru_.size(); }
  // Sets the bound (for entries put from now on).
  void set_limit(std::size_t limit) { limit_ = limit; }

 private:
  struct Entry {
    std::string key;
    CachedTranslation value;
  };
  std::size_t limit_;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_key_;
};

}  // namespace vdb

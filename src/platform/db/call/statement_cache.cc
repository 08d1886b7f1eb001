// The statement cache of a session (see statement_cache.h).
#include "platform/db/call/statement_cache.h"

#include <cstdlib>
#include <cstring>

namespace vdb {

// Reads the variable on every call. Anything over six characters or any non-digit (a sign, a
// space) gives the default, so the result is at most 999999. For example, "64" gives 64, "0" gives
// 0, and "12a" and "" give 128.
std::size_t statement_cache_limit() {
  const char* env = std::getenv("VLM_STATEMENT_CACHE");
  if (env == nullptr || *env == '\0' || std::strlen(env) > 6) return kStatementCacheDefault;
  std::size_t n = 0;
  for (const char* p = env; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kStatementCacheDefault;
    n = n * 10 + static_cast<std::size_t>(*p - '0');
  }
  return n;
}

// When several idle statements share one text, the multimap hands back any one of them. Its list
// element is erased after the statement has been moved out of it.
std::unique_ptr<Statement> StatementPool::take(const std::string& sql) {
  auto it = by_sql_.find(sql);
  if (it == by_sql_.end()) return nullptr;
  auto entry = it->second;
  by_sql_.erase(it);
  std::unique_ptr<Statement> st = std::move(entry->st);
  lru_.erase(entry);
  return st;
}

void StatementPool::give(std::string&& sql, std::unique_ptr<Statement> st) {
  if (!st || limit_ == 0) return;
  // A loop rather than a single eviction, so a bound lowered by set_limit shrinks the pool to one
  // below it before the new entry goes in.
  while (lru_.size() >= limit_) {
    auto last = std::prev(lru_.end());
    // The multimap entry of exactly this list element goes with it.
    auto range = by_sql_.equal_range(last->sql);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == last) {
        by_sql_.erase(it);
        break;
      }
    lru_.erase(last);
  }
  lru_.push_front(Entry{std::move(sql), std::move(st)});
  // The key views the text held in the list element, and list nodes stay in place until erased, so
  // the view lives exactly as long as the entry.
  by_sql_.emplace(lru_.front().sql, lru_.begin());
}

void StatementPool::clear() {
  by_sql_.clear();
  lru_.clear();
}

std::string TranslationCache::key(std::string_view text, const std::string& user, bool admin) {
  std::string k;
  key_into(&k, text, user, admin);
  return k;
}

// The key is the text, a NUL, the user, then A or U. For example, "SELECT 1" for SCOTT without
// admin gives "SELECT 1\0SCOTTU", so the same text resolved by another user or as admin is a
// separate entry.
void TranslationCache::key_into(std::string* out, std::string_view text, const std::string& user, bool admin) {
  out->clear();
  out->reserve(text.size() + user.size() + 3);
  out->append(text);
  out->push_back('\0');
  out->append(user);
  out->push_back(admin ? 'A' : 'U');
}

const CachedTranslation* TranslationCache::find(const std::string& key, uint64_t version) {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return nullptr;
  auto entry = it->second;
  if (entry->value.version != version) {
    by_key_.erase(it);
    lru_.erase(entry);
    return nullptr;
  }
  // A hit moves the entry to the front without copying it, so it becomes the last one to be
  // evicted.
  lru_.splice(lru_.begin(), lru_, entry);
  return &entry->value;
}

void TranslationCache::put(const std::string& key, StatementKind kind, const Translation& tr, uint64_t version) {
  if (limit_ == 0) return;
  if (auto it = by_key_.find(key); it != by_key_.end()) {
    auto entry = it->second;
    by_key_.erase(it);
    lru_.erase(entry);
  }
  while (lru_.size() >= limit_) {
    by_key_.erase(lru_.back().key);
    lru_.pop_back();
  }
  lru_.push_front(Entry{key, CachedTranslation{kind, tr, version}});
  by_key_.emplace(lru_.front().key, lru_.begin());
}

void TranslationCache::clear() {
  by_key_.clear();
  lru_.clear();
}

}  // namespace vdb

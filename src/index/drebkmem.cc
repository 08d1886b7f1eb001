// The held text keys (see drebkmem.h).
#include "index/drebkmem.h"

#include <cstring>
#include <string>
#include <vector>

struct DrebkmemTable {
  std::uint64_t reader = 0;  // the state: the read connection's number (0: none held)
  std::int64_t changes = 0;  //   and its change count
  std::uint64_t epoch = 0;   // moves on whenever the state or the table changes (0: none)
  std::string table;         // the map table held
  std::string list;          // its id pool's table
  // Open addressing over the ids: each slot the id in its high half and in
  // its low half 0 (empty), 1 (no key) or the key's offset in `keys` + 2.
  std::vector<std::uint64_t> slots;
  std::size_t used = 0;
  std::string keys;  // the keys, each with its NUL
};

namespace {

constexpr std::uint32_t kEmpty = 0;
constexpr std::uint32_t kNoKey = 1;
constexpr std::size_t kFirstSlots = 1024;

thread_local DrebkmemTable held;
thread_local std::uint64_t last_epoch = 0;  // the last epoch given

std::size_t slotof(std::uint32_t id, std::size_t mask) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

void forget(DrebkmemTable* t) {
  t->reader = 0;
  t->changes = 0;
  t->epoch = 0;
  t->table.clear();
  t->list.clear();
  // The memory goes too: a session that stops querying keeps none.
  std::vector<std::uint64_t>().swap(t->slots);
  std::string().swap(t->keys);
  t->used = 0;
}

// Doubles the slots (or makes the first ones).
void grow(DrebkmemTable* t) {
  std::vector<std::uint64_t> old;
  old.swap(t->slots);
  t->slots.assign(old.empty() ? kFirstSlots : old.size() * 2, 0);
  const std::size_t mask = t->slots.size() - 1;
  for (const std::uint64_t s : old) {
    if (static_cast<std::uint32_t>(s) == kEmpty) continue;
    std::size_t at = slotof(static_cast<std::uint32_t>(s >> 32), mask);
    while (t->slots[at] != 0) at = (at + 1) & mask;
    t->slots[at] = s;
  }
}

}  // namespace

DrebkmemTable* drebkmemopen(vci::LogonArea* lda, const char* table, const char* list) {
  std::uint64_t reader = 0;
  std::int64_t changes = 0;
  if (lda == nullptr || vcireadstate(lda, &reader, &changes) != 0 || reader == 0) {
    if (held.reader != 0) forget(&held);
    return nullptr;
  }
  if (held.reader != reader || held.changes != changes || held.table != table || held.list != list) {
    forget(&held);
    held.reader = reader;
    held.changes = changes;
    held.table = table;
    held.list = list;
    held.epoch = ++last_epoch;
  }
  return &held;
}

std::uint64_t drebkmemstate(const DrebkmemTable* t) { return t->epoch; }

bool drebkmemsame(const DrebkmemTable* t, std::uint64_t state) { return state != 0 && t->epoch == state; }

int drebkmemget(const DrebkmemTable* t, std::uint32_t id, const char** key) {
  if (t->slots.empty()) return -1;
  const std::size_t mask = t->slots.size() - 1;
  for (std::size_t at = slotof(id, mask);; at = (at + 1) & mask) {
    const std::uint64_t s = t->slots[at];
    const auto value = static_cast<std::uint32_t>(s);
    if (value == kEmpty) return -1;
    if (static_cast<std::uint32_t>(s >> 32) != id) continue;
    if (value == kNoKey) return 0;
    *key = t->keys.data() + (value - 2);
    return 1;
  }
}

void drebkmemput(DrebkmemTable* t, std::uint32_t id, const char* key) {
  if (t->used >= kDrebkmemEntries) return;
  const std::size_t len = key != nullptr ? std::strlen(key) + 1 : 0;
  if (t->keys.size() + len > kDrebkmemBytes) return;
  if ((t->used + 1) * 2 > t->slots.size()) grow(t);
  const std::size_t mask = t->slots.size() - 1;
  std::size_t at = slotof(id, mask);
  for (; t->slots[at] != 0; at = (at + 1) & mask)
    if (static_cast<std::uint32_t>(t->slots[at] >> 32) == id) return;
  std::uint32_t value = kNoKey;
  if (key != nullptr) {
    value = static_cast<std::uint32_t>(t->keys.size()) + 2;
    t->keys.append(key, len);
  }
  t->slots[at] = (static_cast<std::uint64_t>(id) << 32) | value;
  ++t->used;
}

void drebkmemforget() { forget(&held); }

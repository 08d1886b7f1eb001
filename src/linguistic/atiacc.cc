// The theme accumulator (see atiacc.h): insertion by key, the lookup and
// the reduction to the document's leading themes.
#include "linguistic/atiacc.h"

#include <cstring>

#include "linguistic/atwork.h"

namespace {

// The text as a slot holds it: at most 199 bytes.
std::size_t slot_length(const char* text) { return strnlen(text, kAtiaccTextMax); }

// The key of a text: the byte sum of the bytes a slot holds, in 16 bits.
std::uint16_t key_of(const char* text, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(text[i]);
  return static_cast<std::uint16_t>(sum);
}

const char* slot_text(const AtWork& w, std::uint32_t entry) { return w.acc_texts + entry * kAtAccText; }

// Whether the stored text of `entry` is the first n bytes of `text`.
bool same_text(const AtWork& w, std::uint32_t entry, const char* text, std::size_t n) {
  const char* s = slot_text(w, entry);
  return std::strncmp(s, text, n) == 0 && s[n] == '\0';
}

bool tagged(const char* text) { return text[0] != '.' && std::strchr(text, '<') != nullptr; }

std::uint16_t bounded(std::uint16_t capacity) {
  return capacity > kAtAccSlots ? static_cast<std::uint16_t>(kAtAccSlots) : capacity;
}

// atiaccFind for the first n bytes of text, whose key is `key`, with
// room for `capacity` texts (bounded).
int find(const AtWork& w, std::uint32_t* position, const char* text, std::size_t n, std::uint16_t key,
         std::uint16_t capacity) {
  const std::int32_t last = static_cast<std::int32_t>(w.acc_count < capacity ? w.acc_count : capacity) - 1;
  std::int32_t low = 0;
  std::int32_t high = last;
  std::int32_t mid = 0;
  bool hit = false;
  while (low <= high) {
    mid = (low + high) / 2;
    if (w.acc_keys[mid] < key)
      high = mid - 1;
    else if (w.acc_keys[mid] > key)
      low = mid + 1;
    else {
      hit = true;
      break;
    }
  }
  if (!hit) {
    // An empty range leaves mid at 0: the text belongs at the front.
    *position = static_cast<std::uint32_t>(last >= 0 && key < w.acc_keys[mid] ? mid + 1 : mid);
    return 0;
  }
  while (mid > 0 && w.acc_keys[mid - 1] == key) --mid;
  std::int32_t p = mid;
  for (; p <= last && w.acc_keys[p] == key; ++p) {
    if (same_text(w, w.acc_entries[p], text, n)) {
      *position = static_cast<std::uint32_t>(p);
      return 1;
    }
  }
  *position = static_cast<std::uint32_t>(p - 1);  // the last position of the run
  return 0;
}

}  // namespace

int atiaccFind(std::uint32_t* position, const char* text, std::uint16_t capacity) {
  const AtWork& w = atWork();
  *position = 0;
  if (w.acc_keys == nullptr) return 0;
  const std::size_t n = slot_length(text);
  return find(w, position, text, n, key_of(text, n), bounded(capacity));
}

void atiaccAdd(const char* text, std::int32_t weight, std::uint16_t capacity) {
  AtWork& w = atWork();
  if (w.acc_keys == nullptr) return;
  capacity = bounded(capacity);
  std::uint32_t pos = 0;
  const std::size_t n = slot_length(text);
  const std::uint16_t key = key_of(text, n);
  if (find(w, &pos, text, n, key, capacity) == 1) {
    std::int32_t& sum = w.acc_weights[w.acc_entries[pos]];
    // Summed as unsigned values: a sum that passes the 32-bit range wraps
    // instead of being undefined.
    sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(weight));
    return;
  }
  if (w.acc_count >= capacity) return;  // full: the text and its weight are dropped
  const std::uint32_t entry = w.acc_count;
  if (w.acc_count > pos) {
    std::memmove(w.acc_keys + pos + 1, w.acc_keys + pos, (w.acc_count - pos) * sizeof *w.acc_keys);
    std::memmove(w.acc_entries + pos + 1, w.acc_entries + pos, (w.acc_count - pos) * sizeof *w.acc_entries);
  }
  w.acc_keys[pos] = key;
  w.acc_entries[pos] = static_cast<std::uint16_t>(entry);
  w.acc_weights[entry] = weight;
  char* slot = w.acc_texts + entry * kAtAccText;
  std::memcpy(slot, text, n);
  slot[n] = '\0';
  ++w.acc_count;
}

int atiaccGet(const char* text, std::int32_t* weight) {
  std::uint32_t pos = 0;
  if (atiaccFind(&pos, text, kAtiaccDocument) != 1) return 0;
  const AtWork& w = atWork();
  *weight = w.acc_weights[w.acc_entries[pos]];
  return 1;
}

void atiaccTop() {
  AtWork& w = atWork();
  w.top_count = 0;
  w.top_total = 0;
  if (w.acc_keys == nullptr || w.top_texts == nullptr) return;

  // The list: at most 32 places and one overflow place, by entry number,
  // with whether each entry's text is tagged.
  std::uint32_t list[kAtTopSlots + 1];
  bool list_tagged[kAtTopSlots + 1];
  std::uint32_t listed = 0;
  bool seen_zero = false;
  for (std::uint32_t p = 0; p < w.acc_count && p < kAtAccSlots; ++p) {
    const std::uint32_t entry = w.acc_entries[p];
    if (entry == 0) {
      if (seen_zero) break;  // a second entry 0 ends the scan
      seen_zero = true;
    }
    std::uint32_t at = listed;  // the end of the list, or the overflow place
    const bool is_tagged = tagged(slot_text(w, entry));
    if (is_tagged) {
      const std::int32_t weight = w.acc_weights[entry];
      while (at > 0 && (!list_tagged[at - 1] || w.acc_weights[list[at - 1]] < weight)) --at;
    }
    for (std::uint32_t k = listed; k > at; --k) {
      list[k] = list[k - 1];
      list_tagged[k] = list_tagged[k - 1];
    }
    list[at] = entry;
    list_tagged[at] = is_tagged;
    if (listed < kAtTopSlots) ++listed;  // else the overflow place falls out
  }

  std::int64_t total = 0;
  for (std::uint32_t i = 0; i < listed; ++i)
    if (list_tagged[i]) total += w.acc_weights[list[i]];
  w.top_total = static_cast<std::int32_t>(total);

  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < listed; ++i) {
    if (!list_tagged[i]) continue;
    const char* text = slot_text(w, list[i]);
    const std::int64_t weight = w.acc_weights[list[i]];
    // floor(weight x 255 / total) without the product overflowing.
    const std::int64_t share = total == 0 ? 0 : ((weight % total) * 255) / total + (weight / total) * 255;
    const std::uint32_t k = static_cast<std::uint32_t>(w.top_count++);
    std::memcpy(w.top_texts + k * kAtAccText, text, kAtAccText);
    w.top_shares[k] = static_cast<std::uint8_t>(share);
    w.top_weights[k] = static_cast<std::uint32_t>(weight) & 0xFFFFu;
    sum += w.top_shares[k];
  }

  if (sum == 0 || sum >= 255) return;
  std::uint32_t rest = 255 - sum;
  const std::uint32_t count = static_cast<std::uint32_t>(w.top_count);
  for (std::uint32_t k = 0; k < count && rest > 0; ++k)
    if (w.top_shares[k] == 0) {
      w.top_shares[k] = 1;
      --rest;
    }
  for (std::uint32_t k = 0; k < count && k < rest; ++k) ++w.top_shares[k];
}

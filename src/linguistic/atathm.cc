// Theme lists: the generators, the expansion of themes into entry groups,
// the marking of the two subtrees, the catalog list's post-processing and
// the reader (atathm.h).
#include "linguistic/atathm.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "linguistic/atadb.h"
#include "linguistic/atcat.h"
#include "linguistic/aticase.h"
#include "linguistic/atis.h"
#include "linguistic/atiterm.h"
#include "linguistic/atiu.h"

namespace {

constexpr const char* kAbstractRoot = kAtcatAbstract;
constexpr const char* kGeographyRoot = kAtcatGeography;
// Catalogue names that steer the skipping of path levels in mode 2.
constexpr const auto& kFirstList = kAtcatRegions;
constexpr const auto& kSecondList = kAtcatSubjects;

template <std::size_t N>
bool listed(const char* const (&list)[N], const std::string& name) {
  for (const char* x : list)
    if (name == x) return true;
  return false;
}

std::string replaced(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// `s` with every `a` as `a_to` and every `b` as `b_to`, in one pass.
std::string swapped(std::string s, char a, char a_to, char b, char b_to) {
  for (char& c : s)
    if (c == a)
      c = a_to;
    else if (c == b)
      c = b_to;
  return s;
}

// A catalogue key: blanks as '_', commas as '@'.
std::string key_of(const std::string& name) { return swapped(name, ' ', '_', ',', '@'); }

// A catalogue answer read back: '_' as blank, '@' as comma.
std::string read_back(const char* text) { return swapped(text, '_', ' ', '@', ','); }

bool capital(const std::string& s) { return !s.empty() && std::isupper(static_cast<unsigned char>(s[0])); }

struct Expander {
  AtiSession* session;
  AtathmList* list;
  std::uint32_t capacity;  // entries the arrays hold before the end entry
  std::uint32_t count = 0;
  AtiuDict* dict;
  AtiTermRecord* rec;
  bool weak = false;  // slot 239 or 327 set by the last analysis

  // The catalogue category of `name` (plain form), read back; "" when none.
  std::string category_of(const std::string& name) {
    if (dict == nullptr || name.empty()) return "";
    char out[kAtathmText] = "";
    atiuCatPathRemembered(dict, key_of(name).c_str(), out, sizeof out);
    return read_back(out);
  }

  // Appends an entry; false when the list is full.
  bool add(const std::string& text, std::uint32_t level, std::uint32_t share, std::uint32_t flags) {
    if (count >= capacity) return false;
    atiCopy(list->texts[count], text.c_str(), kAtathmText);
    list->levels[count] = level;
    list->shares[count] = share;
    list->flags[count] = flags;
    ++count;
    return true;
  }

  // Term analysis of `text` (its first 79 characters) into rec (remembered
  // analyses too); whether it is usable as far as the exclusion and slots
  // 239 and 327 go.
  void analyse(const std::string& text) {
    char buf[kAtiTermText];
    atiCopy(buf, text.c_str(), kAtiTermMax + 1);
    rec->mode = 1;
    rec->excluded = 0;
    rec->theme[0] = rec->mass_text[0] = rec->nominal_text[0] = '\0';
    atiTermRemembered(session, buf, rec, &weak);
  }
  bool weak_slots() const { return weak; }
};

}  // namespace

std::uint32_t atathmRoom(int mode) {
  switch (mode) {
    case kAtathmIndex: return 30;
    case kAtathmQuery: return 500;
    default: return 17;
  }
}

AtiTheme* atathmPick(AtiSession* session, std::uint32_t para, std::uint32_t sub, std::uint32_t* total,
                     std::uint32_t* count) {
  *count = 0;
  if (session == nullptr || session->result_count == 0 || para > session->result_count) return nullptr;
  const AtiParaResult* r = session->results[para == 0 ? session->result_count - 1 : para - 1];
  if (r == nullptr) return nullptr;
  // Results of this system carry no sub-lists (sublist_count is 0), so a
  // sub-list number always falls back on the result itself.
  (void)sub;
  *total = r->total;
  *count = r->theme_count;
  return r->themes;
}

void atathmExpand(AtiSession* session, std::uint32_t n, AtathmList* list, const AtiTheme* themes, std::uint32_t* count,
                  int mode) {
  const std::uint32_t room = atathmRoom(mode);
  Expander x{session, list, n * room, 0, session->settings->udict, nullptr};
  AtiTermRecord rec{};
  x.rec = &rec;

  // 1. The work table.
  struct Work {
    std::string text;
    std::uint32_t weight;
    bool added;
  };
  std::vector<Work> work;
  for (std::uint32_t i = 0; i < n; ++i) {
    const char* t = themes[i].text == nullptr ? "" : themes[i].text;
    work.push_back({std::string(t, strnlen(t, kAtathmThemeText)), themes[i].share, false});
  }

  // 2. Focus (mode 3): a theme's category under its own parent, at half
  // weight, added to a later theme of that text or in place of a light one.
  if (mode == kAtathmTheme && (session->settings->thmctr_atis & atist_FOCUS) != 0) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t lt = work[i].text.find('<');
      if (lt == std::string::npos || work[i].added) continue;
      const std::size_t gt = work[i].text.find('>', lt);
      const std::string cat = work[i].text.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
      // The head is compared without the blank before '<': a theme that is
      // its own category ("steel <steel>") stays as it is, where its
      // category under its parent would be a second theme of the same head.
      std::string head = work[i].text.substr(0, lt);
      while (!head.empty() && head.back() == ' ') head.pop_back();
      if (cat.empty() || head == cat) continue;
      const std::string parent = x.category_of(replaced(cat, '_', ' '));
      if (parent.empty()) continue;
      const std::string text = replaced(cat, ' ', '_') + " <" + replaced(parent, ' ', '_') + ">";
      const std::uint32_t half = work[i].weight / 2;
      // A later theme of that very text gains the half; failing that the
      // last light one (below the half) is replaced.
      bool done = false;
      for (std::uint32_t j = n; j-- > i + 1 && !done;)
        if (work[j].text == text) {
          work[j].weight += half;
          done = true;
        }
      for (std::uint32_t j = n; j-- > i + 1 && !done;)
        if (work[j].weight < half) {
          work[j] = {text, half, true};
          done = true;
        }
    }
  }

  const bool one = n == 1, two = n == 2;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t first = x.count;
    const std::uint32_t limit = first + room;
    x.capacity = limit;
    const std::uint32_t w = work[i].weight;
    const std::string& text = work[i].text;

    // 3. Head and category.
    const std::size_t lt = text.find('<');
    std::string head = trimmed(replaced(text.substr(0, lt), '_', ' '));
    std::string cat;
    if (lt != std::string::npos) {
      const std::size_t gt = text.find('>', lt);
      cat = trimmed(replaced(text.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1), '_', ' '));
    }
    std::uint32_t head_at = x.count;
    if (cat.empty()) {
      x.add(head, 1, w, 0);
    } else if (cat == head) {
      x.add(head, 1, w, capital(head) ? kAtathmSelfCap : kAtathmSelfLower);
    } else {
      std::uint32_t flags = kAtathmOutside;
      // a. The path: the category, its parent, ..., the root last.
      std::string path[kAtathmPath];
      std::uint32_t d = 0;
      path[d++] = cat;
      while (d < kAtathmPath) {
        std::string up = x.category_of(path[d - 1]);
        if (up.empty()) break;
        path[d++] = up;
      }
      // b. The top names left out (mode 2).
      long skip = 0;
      if (mode == kAtathmQuery) {
        skip = 2;
        for (std::uint32_t dist = 0; dist < d; ++dist)
          if (listed(kFirstList, path[d - 1 - dist])) {
            skip = static_cast<long>(d) - dist + 2;
            break;
          }
        for (std::uint32_t dist = 0; dist < d; ++dist)
          if (listed(kSecondList, path[d - 1 - dist])) {
            skip = static_cast<long>(d) - dist;
            break;
          }
        if (skip != 0 && path[d - 1] == kAbstractRoot) skip = static_cast<long>(d) - 1;
        if (one) skip += 2;
        if (two) skip += 1;
      }
      if (mode != kAtathmQuery) skip = 0;
      // c. The path from the root down, its top `skip` names left out.
      if (mode != kAtathmCatalog) flags |= kAtathmOnPath;
      std::uint32_t e = 0;
      for (long k = static_cast<long>(d) - 1 - skip; k >= 0; --k) {
        ++e;
        std::uint32_t share = w;
        if (mode == kAtathmQuery) {
          const long divisor = static_cast<long>(d) + 2 - static_cast<long>(e);
          share = divisor > 0 ? w / static_cast<std::uint32_t>(divisor) : 0;
          if (share == 0) share = 1;
        }
        x.add(path[k], e, share, flags);
      }
      // d. Nothing emitted (outside mode 2): the category itself.
      if (e == 0 && mode != kAtathmQuery) {
        x.add(cat, 1, w, mode == kAtathmCatalog ? kAtathmOutside : kAtathmOutside | kAtathmOnPath);
        e = 1;
      }
      // e. The head.
      if (x.category_of(head).empty()) flags &= ~kAtathmOnPath;
      head_at = x.count;
      x.add(head, e + 1, w, flags);
    }

    // 4. Alternative forms of the head's words (modes 1 and 2).
    if ((mode == kAtathmIndex || mode == kAtathmQuery) && !cat.empty() && head_at < x.count) {
      x.analyse(head);
      int status = 1;
      if (rec.excluded != 0)
        status = 0;
      else if (x.weak_slots())
        status = 2;
      if (status == 1 && capital(head)) status = 2;
      if (head.find(' ') == std::string::npos) status = 2;
      const std::string head80 = head.substr(0, 80);
      std::vector<std::string> words;
      std::string cur;
      for (char c : head80) {
        if (c == ' ' || c == ',') {
          if (!cur.empty()) words.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      if (!cur.empty()) words.push_back(cur);
      std::vector<std::string> usable;
      for (const std::string& wd : words)
        if (wd.size() > 1) usable.push_back(wd);
      const std::uint32_t head_level = x.list->levels[head_at];
      for (std::size_t k = 0; k < usable.size(); ++k) {
        const bool last = k + 1 == usable.size();
        const std::string& word = usable[k];
        x.analyse(word);
        const bool excluded = rec.excluded != 0;
        if (last && status == 1 && (excluded || x.weak_slots())) status = 2;
        if (status == 1) x.list->flags[head_at] |= kAtathmWordsUsable | kAtathmQueryUsable;
        if (status == 2) x.list->flags[head_at] |= kAtathmQueryUsable;
        if (excluded) continue;
        std::string cand[3] = {read_back(rec.theme), read_back(rec.mass_text), read_back(rec.nominal_text)};
        if (last) cand[2] = word + " <>";
        std::string seen[3];
        for (int c = 0; c < 3; ++c) {
          std::string t = cand[c];
          const std::size_t at = t.find('<');
          if (at != std::string::npos) {
            const std::size_t blank = t.rfind(' ', at);
            t = t.substr(0, blank == std::string::npos ? at : blank);
          }
          if (c > 0 && t.size() > 60) t.resize(60);
          seen[c] = t;
          if (t.empty() || !std::isalpha(static_cast<unsigned char>(t[0])) || t == head) continue;
          bool repeat = false;
          for (int b = 0; b < c; ++b) repeat = repeat || seen[b] == t;
          if (repeat) continue;
          if (c == 0) {
            if (rec.theme[0] == '\0' || rec.score <= 920 || rec.unclear != 0 || rec.useless != 0 ||
                rec.weak_word != 0 || (rec.weak_adjective != 0 && rec.common == 0))
              continue;
            if (t.find('-') != std::string::npos && word.find('-') == std::string::npos) continue;
          }
          x.add(t, head_level + 1, mode == kAtathmQuery ? w / 2 : w, kAtathmVariant);
        }
      }
    }

    if (mode == kAtathmQuery) {
      // 5a. Concept senses of a theme of one entry outside both marks.
      if (x.count - first == 1 && (x.list->flags[first] & (kAtathmOutside | kAtathmAbstract)) == 0) {
        char senses[kAtathmSenses][kAtaldText];
        std::uint32_t weights[kAtathmSenses] = {};
        std::uint32_t usages[kAtathmSenses] = {};
        std::uint32_t found = 0;
        ataldSense(session, x.list->texts[first], senses, weights, usages, &found);
        const std::uint32_t share = x.list->shares[first];
        for (std::uint32_t s = 0; s < found && s < kAtathmSenses; ++s) {
          if (weights[s] == 0) continue;
          const std::uint32_t divisor = (2 * weights[0]) / weights[s];
          const std::uint32_t part = divisor == 0 ? 0 : share / divisor;
          if (part == 0) continue;
          x.add(senses[s], x.list->levels[first] + 1, part, x.list->flags[first] | kAtathmSense);
        }
      }
      // 5b. Related names: "entry&k" in the catalogue, k = 1, 2, ...
      const std::uint32_t before = x.count;
      std::uint32_t related = 0;
      for (std::uint32_t j = first; j < before && x.dict != nullptr; ++j) {
        const std::uint32_t level = x.list->levels[j], share = x.list->shares[j], flags = x.list->flags[j];
        if (level >= 15 || share <= 1 || related > kAtathmRelated) continue;
        const std::string base = key_of(x.list->texts[j]);
        for (std::uint32_t k = 1; k <= 449 && related < kAtathmRelated; ++k) {
          const std::string key = base + "&" + std::to_string(k);
          const AtiuMatchList* m = atiuMatch(x.dict, key.c_str());
          std::string name;
          bool usable = false;
          for (std::uint32_t q = 0; m != nullptr && q < m->count && !usable; ++q) {
            if (m->match[q].start != 0 || m->match[q].end != key.size()) continue;
            char out[kAtathmText];
            if (atiuConcept(x.dict, m->match[q].record, out, sizeof out, nullptr, nullptr) == 1) {
              usable = true;
              name = read_back(out);
            }
          }
          if (!usable) break;
          bool known = false;
          for (std::uint32_t q = first; q < x.count && !known; ++q) known = name == x.list->texts[q];
          if (known) continue;
          if (x.add(name, level + 1, share / 2, flags | kAtathmRelatedName)) ++related;
        }
      }
    }
  }
  x.capacity = n * room;

  // 6. The end entry.
  const std::uint32_t total_entries = x.count;
  list->texts[total_entries][0] = '\0';
  list->levels[total_entries] = 0;
  list->shares[total_entries] = 0;
  list->flags[total_entries] = 0;
  *count = total_entries;

  // 7. Marking: the subtrees of "abstract ideas and concepts" and of
  // "political geography" (with the entry right before the latter).
  enum { kNone, kInAbstract, kInGeography } state = kNone;
  std::uint32_t marked_level = 0;
  for (std::uint32_t j = 0; j < total_entries; ++j) {
    if (list->levels[j] < marked_level) state = kNone;
    list->flags[j] |= kAtathmOutside;
    const char* t = list->texts[j];
    if (state == kInAbstract || std::strcmp(t, kAbstractRoot) == 0) {
      list->flags[j] = mode == kAtathmCatalog ? kAtathmAbstract : (list->flags[j] | kAtathmAbstract) & ~kAtathmOutside;
      state = kInAbstract;
      marked_level = list->levels[j];
    } else if (state == kInGeography || std::strcmp(t, kGeographyRoot) == 0) {
      for (std::uint32_t k = j == 0 ? 0 : j - 1; k <= j; ++k)
        list->flags[k] =
            mode == kAtathmCatalog ? kAtathmGeography : (list->flags[k] | kAtathmGeography) & ~kAtathmOutside;
      state = kInGeography;
      marked_level = list->levels[j];
    }
  }
}

namespace {

bool kept_flags(std::uint32_t f) { return f == kAtathmOutside || f == kAtathmGeography || f == kAtathmAbstract; }

// The catalog list's post-processing over `count` entries: re-rooting,
// duplicate groups, the survivors moved to the front.  The new count.
std::uint32_t catalog_only(AtiSession* session, AtathmList* l, std::uint32_t count) {
  AtiuDict* dict = session->settings->udict;
  auto has_category = [&](std::uint32_t j) {
    if (l->levels[j] == 2 && j + 1 < count && l->levels[j + 1] == 1) return false;
    if (dict == nullptr) return false;
    char out[kAtathmText] = "";
    atiuCatPathRemembered(dict, key_of(l->texts[j]).c_str(), out, sizeof out);
    return out[0] != '\0';
  };
  // 1. Re-rooting of entries without a category of their own.
  for (std::uint32_t j = 0; j < count; ++j) {
    const std::uint32_t level = l->levels[j];
    if (level <= 1 || !kept_flags(l->flags[j]) || has_category(j)) continue;
    l->levels[j] = 1;
    l->flags[j] = kAtathmSelfLower;
    if (level == 3 && j >= 2) {
      l->levels[j - 1] = 1;
      l->flags[j - 1] = l->flags[j - 2] = kAtathmSelfLower;
    } else if (level == 2 && j >= 1) {
      l->flags[j - 1] = kAtathmSelfLower;
    }
  }
  // 2. Duplicate groups: the later of two groups that agree as far as the
  // first one goes is removed; the earlier gains a share.
  for (std::uint32_t e = 0; e < count; ++e) {
    if (l->levels[e] != 1 || !kept_flags(l->flags[e])) continue;
    for (std::uint32_t f = 0; f < count; ++f) {
      if (f == e || l->levels[e] != 1 || l->levels[f] != 1 || !kept_flags(l->flags[f])) continue;
      if (std::strcmp(l->texts[e], l->texts[f]) != 0) continue;
      std::uint32_t i = e, j = f;
      while (i < count && j < count && l->levels[i] == l->levels[j] && l->levels[i] != 0 &&
             std::strcmp(l->texts[i], l->texts[j]) == 0) {
        ++i;
        ++j;
      }
      if (!(i >= count || l->levels[i] < l->levels[i - 1])) continue;
      const std::uint32_t later = e > f ? e : f, earlier = e > f ? f : e;
      l->shares[earlier] += l->shares[later + 1];
      l->levels[later] = 0;
      for (std::uint32_t k = later + 1; k < count && l->levels[k] != 1; ++k) l->levels[k] = 0;
    }
  }
  // 3., 4. The survivors and the total.
  std::vector<bool> keep(count, false);
  bool group_kept = false;
  std::uint32_t sum = 0;
  for (std::uint32_t j = 0; j < count; ++j) {
    const bool ok = l->levels[j] != 0 && kept_flags(l->flags[j]);
    if (l->levels[j] == 1) {
      group_kept = ok;
      if (ok) sum += l->shares[j];
    }
    keep[j] = ok && group_kept;
  }
  l->total = sum >= 1 && sum <= 255 ? l->total / (255 / sum) : 0;
  // 5. To the front.
  std::uint32_t n = 0;
  for (std::uint32_t j = 0; j < count; ++j) {
    if (!keep[j]) continue;
    if (n != j) std::memcpy(l->texts[n], l->texts[j], kAtathmText);
    l->levels[n] = l->levels[j];
    l->shares[n] = l->levels[j] == 1 ? l->shares[j] : 0;
    l->flags[n] = l->flags[j];
    ++n;
  }
  for (std::uint32_t j = n; j <= count; ++j) {
    l->texts[j][0] = '\0';
    l->levels[j] = l->shares[j] = l->flags[j] = 0;
  }
  if (n == 0) l->total = 0;
  return n;
}

// The text slots of the lists.  A document's index list has 961 slots of
// 256 bytes; taken from the library heap for every document, they landed
// on heap pages that the index's own memory had pushed further up each
// time and were faulted in again.  They come from the process's heap
// instead (the library heap goes away with ataEpilog), and the slots of a
// released list are kept, one block at a time, for the next list they
// hold.  One analysis at a time in a process, as the work state.
struct Spare {
  std::unique_ptr<char[]> block;
  std::uint32_t slots = 0;
};
Spare g_spare;

// At least `slots` text slots into the list; false when there is no memory.
bool take_slots(AtathmList* l, std::uint32_t slots) {
  std::unique_ptr<char[]> block;
  if (g_spare.block != nullptr && g_spare.slots >= slots) {
    block = std::move(g_spare.block);
    slots = g_spare.slots;
    g_spare = Spare{};
  } else {
    block.reset(new (std::nothrow) char[std::size_t{slots} * kAtathmText]);
    if (block == nullptr) return false;
  }
  l->texts = reinterpret_cast<char(*)[kAtathmText]>(block.release());
  l->slots = slots;
  return true;
}

// The list's text slots back: kept as the spare when they are more than it
// holds, else freed.
void give_slots(AtathmList* l) {
  std::unique_ptr<char[]> block(reinterpret_cast<char*>(l->texts));
  l->texts = nullptr;
  if (block != nullptr && l->slots > g_spare.slots) g_spare = Spare{std::move(block), l->slots};
}

int generate(AtiSession* session, AtaHandle** out, std::uint32_t para, std::uint32_t sub, std::uint32_t max_themes,
             int mode) {
  if (session == nullptr || session->settings == nullptr) return kAtaNothing;
  if (para > session->result_count) return kAtaNothing;
  auto* h = static_cast<AtaHandle*>(satAllocZero(1, sizeof(AtaHandle), __FILE__, __LINE__));
  auto* l = static_cast<AtathmList*>(satAllocZero(1, sizeof(AtathmList), __FILE__, __LINE__));
  if (h == nullptr || l == nullptr) {
    satFree(h);
    satFree(l);
    return kAtaNoMemory;
  }
  h->self = h;
  h->session = session;
  h->release = atathmFree;
  h->payload = l;
  std::uint32_t n = 0;
  const AtiTheme* themes = atathmPick(session, para, sub, &l->total, &n);
  if (themes == nullptr || n == 0 || n > kAtiMaxThemes) {
    atathmFree(h);
    return kAtaNothing;
  }
  if (max_themes != 0 && max_themes < n) n = max_themes;
  const std::uint32_t entries = n * atathmRoom(mode) + 1;
  // The text slots are left as they come: each is written before it is
  // read (the entries by Expander::add, the end entry after them) and
  // read as far as its NUL; clearing them (30 slots of 256 bytes for each
  // theme of a document's index list) touched memory that is never read.
  const bool texts = take_slots(l, entries);
  l->levels = static_cast<std::uint32_t*>(satAllocZero(entries, sizeof(std::uint32_t), __FILE__, __LINE__));
  l->shares = static_cast<std::uint32_t*>(satAllocZero(entries, sizeof(std::uint32_t), __FILE__, __LINE__));
  l->flags = static_cast<std::uint32_t*>(satAllocZero(entries, sizeof(std::uint32_t), __FILE__, __LINE__));
  if (!texts || l->levels == nullptr || l->shares == nullptr || l->flags == nullptr) {
    atathmFree(h);
    return kAtaNoMemory;
  }
  std::uint32_t count = 0;
  atathmExpand(session, n, l, themes, &count, mode);
  if (mode == kAtathmCatalog) count = catalog_only(session, l, count);
  h->count = count;
  *out = h;
  return kAtaDone;
}

}  // namespace

void atathmFree(AtaHandle* handle) {
  if (handle == nullptr) return;
  auto* l = static_cast<AtathmList*>(handle->payload);
  if (l != nullptr) {
    give_slots(l);
    satFree(l->levels);
    satFree(l->shares);
    satFree(l->flags);
    satFree(l);
  }
  handle->self = nullptr;
  satFree(handle);
}

int ataQGen(AtiSession* session, AtaHandle** out, int, int, std::uint32_t max_themes) {
  return generate(session, out, 0, 0, max_themes, kAtathmIndex);
}
int ataEGen(AtiSession* session, AtaHandle** out, int, int, std::uint32_t max_themes) {
  return generate(session, out, 0, 0, max_themes, kAtathmQuery);
}
int ataTGen(AtiSession* session, AtaHandle** out, std::uint32_t para, std::uint32_t sub, std::uint32_t max_themes) {
  return generate(session, out, para, sub, max_themes, kAtathmTheme);
}
int ataCGen(AtiSession* session, AtaHandle** out, std::uint32_t para, std::uint32_t sub, std::uint32_t max_themes) {
  return generate(session, out, para, sub, max_themes, kAtathmCatalog);
}

int ataTGet(AtaHandle* handle, std::uint32_t n, std::uint32_t* total, char (*texts)[kAtathmText], std::uint32_t* levels,
            std::uint32_t* shares, std::uint32_t* flags, std::uint32_t* copied) {
  if (handle == nullptr || handle->self != handle || handle->payload == nullptr) return kAtaNothing;
  const auto* l = static_cast<const AtathmList*>(handle->payload);
  if (total != nullptr) *total = l->total;
  std::uint32_t k = 0;
  for (; k < n && handle->position < handle->count; ++k, ++handle->position) {
    const std::uint32_t j = handle->position;
    if (texts != nullptr) std::memcpy(texts[k], l->texts[j], kAtathmText);
    if (levels != nullptr) levels[k] = l->levels[j];
    if (shares != nullptr) shares[k] = l->shares[j];
    if (flags != nullptr) flags[k] = l->flags[j];
  }
  if (copied != nullptr) *copied = k;
  return handle->position >= handle->count ? kAtaDone : kAtaMore;
}

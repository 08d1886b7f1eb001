// Query-side word expansion of the word list (drwaexp, drwaw2r).
//
// Slot 4 expands the words of a text query by one operation: 0 wildcard
// (the LIKE pattern against the words of the policy's current index
// table), 1 soundex (the words of the word table whose group1 code equals
// the word's), 2 fuzzy and 3 stem (through the word list's expanders).
// Slot 5 lists the words that follow or precede a word in the word table.
//
// Each word of a call gets a chain of keys: the word itself (wildcard,
// fuzzy, stem) or its soundex code.  A key table maps each key to the
// lists of texts found under it, so words sharing a key (two words with
// one code, a pattern given twice) are looked up once.  Every text, key,
// list and the result live in one block buffer that the next call of slot
// 4 or 5 makes anew, emptying the key table of the keys the last call
// stored (the table is made once, not once a call); the cursors stay
// prepared until slot 6 with code 2.
//
// Query words and codes are always bind values; table names come from the
// word list's settings and the policy's dictionary row.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/drd.h"
#include "kernel/drub.h"
#include "kernel/drue.h"
#include "kernel/druh.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "lexer/words/drwa.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drw\\drwaq";

constexpr int kQCursors = 22;             // cursor records: n word, n + 10 group, 10 pattern, 20 after, 21 before
constexpr int kQPattern = 10;             // the LIKE cursor on the index table
constexpr int kQAfter = 20;               // the words after a word
constexpr int kQBefore = 21;              // the words before a word
constexpr int kQRows = 512;               // rows of a fetch, words of a batch, bind values
constexpr std::size_t kQStride = 66;      // a bound or fetched text: 64 bytes, the NUL and one spare
constexpr std::size_t kQIndexWord = 64;   // longest word of the index table
constexpr std::uint32_t kQBlock = 32765;  // the result's limit: kQBlock / 4 pointers
constexpr std::size_t kQMaxPointers = kQBlock / 4;
constexpr std::uint32_t kQBuckets = 1000;  // requested buckets of the key table
constexpr std::uint32_t kQLargest = 256;   // longest text of the block buffer: a key's limit
constexpr int kQNoRows = 1403;             // the fetch reached the end
constexpr int kQNull = 1405;               // a null column was fetched

// One key of a word: newest first.
struct KeyNode {
  const char* key;
  KeyNode* next;
};

// One list of texts stored under a key: newest first.  texts ends with null.
struct ListNode {
  const char** texts;
  ListNode* next;
};

// The key table's element.
struct KeyLists {
  ListNode* head;
};

struct Cursor {
  vci::CursorArea cda;
  std::uint8_t ready;     // parsed, defined and bound
  char table[kDrwaText];  // the table it was prepared on (the pattern cursor follows the current index table)
};

}  // namespace

// The query-side state of a word list (made on first use in the session
// heap, kept until slot 6 with code 2 or slot 7).
struct DrwaQuery {
  Cursor cursors[kQCursors];
  char binds[kQRows][kQStride];   // bind values (:w1 .. :w40, :word)
  std::int16_t bind_ind[kQRows];  // 0 set, -1 null
  char words[kQRows][kQStride];   // first column of the two-column cursors
  char texts[kQRows][kQStride];   // second column, or the only one
  std::int16_t word_ind[kQRows];  // indicators of the fetched columns
  std::int16_t text_ind[kQRows];
  DruhTable* keys;      // key text -> KeyLists (slot 4), kept emptied from one call to the next
  KeyNode* inserted;    // every key stored in `keys` by the current call (texts in buf)
  DrubBuffer* buf;      // every text of the current call
  KeyNode** chains;     // one chain per word of the current call
  std::int32_t offset;  // batch position in the caller's words
  std::int32_t op;      // operation of the current call
};

namespace {

int failed(KernelHandle* kh, int line, const char* what = nullptr) {
  if (what == nullptr) return druepushint(kh, 0, kDrwaErrFailed, 2, kSrc, line);
  return druepushint(kh, 0, kDrwaErrFailed, 2, kSrc, line, {plat::arg_text(what)});
}

// The current index table: the settings' name and the number of the
// policy's index suffix (2 after an optimization switched tables, else 1).
int indextable(DrwaWordList* wl, char* buf) {
  char suffix[kDrdNameSize] = {};
  if (drdcsuffix(wl->kh, wl->policy->id, suffix) != 0) return 1;
  const char number = suffix[0] == '2' ? '2' : '1';
  const std::size_t n = std::strlen(wl->settings.index_table);
  if (n + 2 > kDrwaText) return failed(wl->kh, __LINE__, wl->settings.index_table);
  std::memcpy(buf, wl->settings.index_table, n);
  buf[n] = number;
  buf[n + 1] = '\0';
  return 0;
}

// The statement of cursor `number` over `table`.
std::string statement(int number, const char* table) {
  const std::string t(table);
  if (number == kQPattern) return "SELECT word_text FROM " + t + " WHERE word_text LIKE :word";
  if (number == kQAfter) return "SELECT word FROM " + t + " WHERE word > :word ORDER BY word ASC";
  if (number == kQBefore) return "SELECT word FROM " + t + " WHERE word < :word ORDER BY WORD DESC";
  std::string binds;
  for (int i = 1; i <= kDrwaLookup; ++i) {
    binds += ":w" + std::to_string(i);
    if (i < kDrwaLookup) binds += i == 13 && number < 10 ? ",  " : ", ";
  }
  const std::string g = std::to_string(number % 10);
  if (number < 10) return "SELECT word, group" + g + " FROM " + t + " WHERE word IN ( " + binds + " ) order by word";
  return "SELECT  word, group" + g + " FROM " + t + " WHERE group" + g + " IN (" + binds + " ) order by group" + g;
}

// Closes a prepared cursor: 0, or 1 with 51007 pushed and the report run.
int closecursor(DrwaWordList* wl, Cursor* c) {
  if (!c->ready) return 0;
  c->ready = 0;
  if (druocls(&c->cda) == 0) return 0;
  drwasay(wl->kh, "druocls failed\n");
  return drwadberr(wl, &c->cda, "", __LINE__);
}

// Prepares cursor `number` on `table` unless it is prepared on it.  0; 1
// with 51007 and 51002 pushed.
int prepare(DrwaWordList* wl, int number, const char* table) {
  DrwaQuery* q = wl->query;
  KernelHandle* kh = wl->kh;
  Cursor* c = &q->cursors[number];
  if (c->ready && std::strcmp(c->table, table) == 0) return 0;
  if (closecursor(wl, c) != 0) return 1;
  const bool two = number != kQPattern && number != kQAfter && number != kQBefore;
  const std::string sql = statement(number, table);
  int rc = 0;
  if (druoopn(&c->cda, wl->lda) != 0) {
    drwadberr(wl, &c->cda, "cannot open cursor data area...\n", __LINE__);
    drwasay(kh, "component failure \n");
    return failed(kh, __LINE__);
  }
  if (VPARSE(&c->cda, sql.c_str(), -1, 0, 2) != 0) {
    drwasay(kh, " cannot parse query %s\n", {plat::arg_text(sql.c_str())});
    rc = drwadberr(wl, &c->cda, "", __LINE__);
  } else {
    const auto size = static_cast<std::int32_t>(kQStride);
    int b = 0;
    if (two) {
      b = VDEFIN(&c->cda, 1, q->words, size, vci::kExtString, -1, q->word_ind);
      if (b == 0) b = VDEFIN(&c->cda, 2, q->texts, size, vci::kExtString, -1, q->text_ind);
      for (int i = 0; b == 0 && i < kDrwaLookup; ++i) {
        const std::string name = ":w" + std::to_string(i + 1);
        b = VBNDRV(&c->cda, name.c_str(), -1, q->binds[i], size, vci::kExtString, -1, &q->bind_ind[i]);
      }
    } else {
      b = VDEFIN(&c->cda, 1, q->texts, size, vci::kExtString, -1, q->text_ind);
      if (b == 0) b = VBNDRV(&c->cda, ":word", -1, q->binds[0], size, vci::kExtString, -1, &q->bind_ind[0]);
    }
    if (b != 0) rc = drwadberr(wl, &c->cda, two ? "^cursor bind problem \n" : "&cursor bind problem \n", __LINE__);
  }
  if (rc != 0) {
    if (druocls(&c->cda) != 0) drwasay(kh, "cannot close cursor data area...\n");
    drwasay(kh, "component failure \n");
    return failed(kh, __LINE__);
  }
  std::strcpy(c->table, table);
  c->ready = 1;
  return 0;
}

// Fetch state of one cursor run.
struct Fetch {
  int got = 0;       // rows of the last fetch
  int asked = 0;     // rows the last fetch asked for
  bool end = false;  // the result has no more rows
};

// Checks one fetch's answer and counts its rows.  0; 1 with 51007 pushed.
int fetched(DrwaWordList* wl, vci::CursorArea* cda, int rc, std::uint32_t before, int asked, Fetch* f) {
  if (rc != 0 && rc != kQNoRows && rc != kQNull) {
    drwasay(wl->kh, "failed to execute\n");
    return drwadberr(wl, cda, "", __LINE__);
  }
  f->got = static_cast<int>(cda->rows_processed - before);
  f->asked = asked;
  f->end = rc == kQNoRows || f->got < asked;
  return 0;
}

// Runs cursor `number` with `n` texts bound (the rest null), fetching up
// to `asked` rows.
int run(DrwaWordList* wl, int number, const char* const* values, int n, std::size_t cut, int asked, Fetch* f) {
  DrwaQuery* q = wl->query;
  KernelHandle* kh = wl->kh;
  for (int i = 0; i < kQRows; ++i) {
    if (i < n) {
      langbcopy(kh->lang, q->binds[i], kQStride, values[i], std::min(std::strlen(values[i]), cut));
      q->bind_ind[i] = 0;
    } else {
      q->bind_ind[i] = -1;
    }
  }
  // An execute starts the row count afresh.
  vci::CursorArea* cda = &q->cursors[number].cda;
  return fetched(wl, cda, VEXFET(cda, asked), 0, asked, f);
}

// Fetches the next `asked` rows of cursor `number`.
int more(DrwaWordList* wl, int number, int asked, Fetch* f) {
  vci::CursorArea* cda = &wl->query->cursors[number].cda;
  const std::uint32_t before = cda->rows_processed;
  return fetched(wl, cda, VFEN(cda, asked), before, asked, f);
}

// Text of fetched row i of the texts column ("" for null).
const char* textrow(DrwaQuery* q, int i) { return q->text_ind[i] == -1 ? "" : q->texts[i]; }
const char* wordrow(DrwaQuery* q, int i) { return q->word_ind[i] == -1 ? "" : q->words[i]; }

// Whether the filter keeps `text` (no filter: always).
int keeps(DrwaFilter* filter, const char* text, bool* keep) {
  *keep = true;
  if (filter == nullptr || filter->filter == nullptr) return 0;
  std::uint8_t k = 1;
  if (filter->filter(filter, text, &k) != 0) return 1;
  *keep = k != 0;
  return 0;
}

// Puts `key` at the head of word i's chain.
int registerkey(DrwaWordList* wl, int i, const char* key) {
  DrwaQuery* q = wl->query;
  auto* node = static_cast<KeyNode*>(drubreserve(q->buf, sizeof(KeyNode), alignof(KeyNode)));
  const char* copy = node == nullptr ? nullptr : drubadd(q->buf, key);
  if (copy == nullptr) return failed(wl->kh, __LINE__, key);
  *node = KeyNode{copy, q->chains[i]};
  q->chains[i] = node;
  return 0;
}

// Whether `key` already holds lists (looked up earlier in this call).
bool stored(DrwaQuery* q, const char* key) {
  void* elem = nullptr;
  druhfind(q->keys, key, &elem);
  return elem != nullptr && static_cast<KeyLists*>(elem)->head != nullptr;
}

// Stores copies of `texts` as a new list under `key`.
int store(DrwaWordList* wl, const char* key, const std::vector<const char*>& texts) {
  DrwaQuery* q = wl->query;
  KernelHandle* kh = wl->kh;
  if (texts.empty()) return 0;
  auto* list =
      static_cast<const char**>(drubreserve(q->buf, (texts.size() + 1) * sizeof(const char*), alignof(const char*)));
  auto* node =
      list == nullptr ? nullptr : static_cast<ListNode*>(drubreserve(q->buf, sizeof(ListNode), alignof(ListNode)));
  void* elem = nullptr;
  bool ok = node != nullptr;
  for (std::size_t i = 0; ok && i < texts.size(); ++i) ok = (list[i] = drubadd(q->buf, texts[i])) != nullptr;
  // The key is noted before it goes in, so that the next call takes out
  // every key this one stored.
  auto* noted = ok ? static_cast<KeyNode*>(drubreserve(q->buf, sizeof(KeyNode), alignof(KeyNode))) : nullptr;
  const char* copy = noted != nullptr ? drubadd(q->buf, key) : nullptr;
  ok = copy != nullptr;
  if (ok) {
    *noted = KeyNode{copy, q->inserted};
    q->inserted = noted;
    ok = druhinsert(q->keys, key, static_cast<std::uint32_t>(std::strlen(key) + 1), &elem) == 0;
  }
  if (!ok) {
    drwasay(kh, "hash map failed\n");
    return failed(kh, __LINE__, key);
  }
  list[texts.size()] = nullptr;
  auto* lists = static_cast<KeyLists*>(elem);
  *node = ListNode{list, lists->head};
  lists->head = node;
  return 0;
}

// Operation 0: each word is a LIKE pattern over the current index table.
int wildcard(DrwaWordList* wl, const char* const* words, int n, DrwaFilter* filter) {
  DrwaQuery* q = wl->query;
  char table[kDrwaText];
  if (indextable(wl, table) != 0 || prepare(wl, kQPattern, table) != 0) return 1;
  for (int i = 0; i < n; ++i) {
    const char* word = words[i];
    if (registerkey(wl, q->offset + i, word) != 0) return 1;
    if (stored(q, word)) continue;  // the same pattern earlier in the call
    Fetch f;
    if (run(wl, kQPattern, &word, 1, kQIndexWord, kQRows, &f) != 0) return 1;
    // The index table holds a word once for each of its rows (one per
    // batch that met it until an optimize merges them); the pattern's
    // words are kept once each, so that the result's room and the query's
    // limit on alternatives count words, not rows.
    std::unordered_set<std::string> seen;
    for (;;) {
      std::vector<const char*> list;
      for (int r = 0; r < f.got; ++r) {
        bool keep = true;
        if (keeps(filter, textrow(q, r), &keep) != 0) return failed(wl->kh, __LINE__, "filter");
        if (keep && seen.insert(textrow(q, r)).second) list.push_back(textrow(q, r));
      }
      if (store(wl, word, list) != 0) return 1;
      if (f.end) break;
      if (more(wl, kQPattern, kQRows, &f) != 0) return 1;
    }
  }
  return 0;
}

// Sorted distinct texts under langcmp.
void distinct(KernelHandle* kh, std::vector<std::string>* v) {
  std::sort(v->begin(), v->end(),
            [&](const std::string& a, const std::string& b) { return langcmp(kh->lang, a.c_str(), b.c_str()) < 0; });
  v->erase(std::unique(v->begin(), v->end(),
                       [&](const std::string& a, const std::string& b) {
                         return langcmp(kh->lang, a.c_str(), b.c_str()) == 0;
                       }),
           v->end());
}

// The 40-value chunks of `values`, each run on cursor `number` with every
// fetched row handed to `row` (word, code), then `done` after each fetch.
template <class Row, class Done>
int chunked(DrwaWordList* wl, int number, const std::vector<std::string>& values, Row row, Done done) {
  DrwaQuery* q = wl->query;
  const auto width = static_cast<std::size_t>(wl->settings.width);
  for (std::size_t at = 0; at < values.size(); at += kDrwaLookup) {
    const std::size_t n = std::min<std::size_t>(kDrwaLookup, values.size() - at);
    std::vector<const char*> chunk;
    for (std::size_t k = 0; k < n; ++k) chunk.push_back(values[at + k].c_str());
    Fetch f;
    if (run(wl, number, chunk.data(), static_cast<int>(n), width, kQRows, &f) != 0) return 1;
    for (;;) {
      for (int r = 0; r < f.got; ++r)
        if (row(wordrow(q, r), textrow(q, r)) != 0) return 1;
      if (done() != 0) return 1;
      if (f.end) break;
      if (more(wl, number, kQRows, &f) != 0) return 1;
    }
  }
  return 0;
}

// Operation 1: the words whose code (group1) equals the code of a word.
int soundex(DrwaWordList* wl, const char* const* words, int n, DrwaFilter* filter) {
  DrwaQuery* q = wl->query;
  KernelHandle* kh = wl->kh;
  if (!wl->settings.soundex) {
    druepush(kh, 0, kDrwaWarnSoundex, plat::kKindWarning);
    return kDrwaSoft;
  }
  const auto width = static_cast<std::size_t>(wl->settings.width);
  const char* table = wl->settings.table;
  if (prepare(wl, 1, table) != 0 || prepare(wl, 11, table) != 0) return 1;
  // The batch's words as the table stores them (cut to the width).
  std::vector<std::string> cut(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) cut[i].assign(words[i], std::min(std::strlen(words[i]), width));
  std::vector<std::string> lookup(cut);
  distinct(kh, &lookup);
  std::vector<std::string> codes;
  auto coderow = [&](const char* word, const char* code) {
    if (code[0] == '\0') return 0;
    bool any = false;
    for (int i = 0; i < n; ++i) {
      if (langcmp(kh->lang, cut[i].c_str(), word) != 0) continue;
      KeyNode* head = q->chains[q->offset + i];
      if (head != nullptr && langcmp(kh->lang, head->key, code) == 0) continue;
      if (registerkey(wl, q->offset + i, code) != 0) return 1;
      any = true;
    }
    if (any) codes.emplace_back(code);
    return 0;
  };
  if (chunked(wl, 1, lookup, coderow, [] { return 0; }) != 0) return 1;
  distinct(kh, &codes);
  // Runs of equal code, each stored under its code at its end or at the
  // end of a fetch.
  std::string runcode;
  std::vector<std::string> runwords;
  auto flush = [&]() {
    std::vector<const char*> list;
    for (const std::string& w : runwords) list.push_back(w.c_str());
    const int rc = store(wl, runcode.c_str(), list);
    runwords.clear();
    return rc;
  };
  auto grouprow = [&](const char* word, const char* code) {
    if (runcode != code) {
      if (flush() != 0) return 1;
      runcode = code;
    }
    bool keep = true;
    if (keeps(filter, word, &keep) != 0) return failed(kh, __LINE__, "filter");
    if (keep) runwords.emplace_back(word);
    return 0;
  };
  return chunked(wl, 11, codes, grouprow, flush);
}

// Operations 2 and 3: each word through the word list's expander.  0; 1;
// kDrwaSoft when a word matches too many index words (the expander's
// reason pushed: no failure of the word list).
int expander(DrwaWordList* wl, const char* const* words, int n) {
  DrwaQuery* q = wl->query;
  KernelHandle* kh = wl->kh;
  DrwaExpander* ex = wl->expanders[q->op];
  if (ex == nullptr || ex->expand == nullptr) {
    drwasay(kh, "drwaqgwexpand failure \n");
    return failed(kh, __LINE__, q->op == kDrwaOpFuzzy ? "no fuzzy expander" : "no stem expander");
  }
  int rc = 0;
  for (int i = 0; rc == 0 && i < n; ++i) {
    rc = registerkey(wl, q->offset + i, words[i]);
    if (rc != 0 || stored(q, words[i])) continue;
    char** forms = nullptr;
    int count = 0;
    rc = ex->expand(ex, words[i], &forms, &count);
    if (rc == 0) rc = store(wl, words[i], std::vector<const char*>(forms, forms + (forms ? count : 0)));
  }
  const int end = ex->end_batch != nullptr ? ex->end_batch(ex) : 0;
  if (rc == kDrwaExpandTooMany && end == 0) return kDrwaSoft;
  if (rc != 0 || end != 0) {
    drwasay(kh, "drwaqgwexpand failure \n");
    return failed(kh, __LINE__);
  }
  return 0;
}

// Makes the work area on first use, else drops the last call's key table
// and texts; a new block buffer.  0; 1 with the error pushed.
int begin(DrwaWordList* wl) {
  KernelHandle* kh = wl->kh;
  if (!wl->open) {
    drwasay(kh, "word list not open\n");
    return druepush(kh, 0, kDrwaErrNotOpen, 2);
  }
  DrwaQuery* q = wl->query;
  if (q == nullptr) {
    q = static_cast<DrwaQuery*>(drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrwaQuery), DRUM_HERE));
    if (q == nullptr) {
      drwasay(kh, "hash map failed\n");
      return failed(kh, __LINE__);
    }
    wl->query = q;
  } else {
    // The key table is emptied of the keys the last call stored (their
    // lists lie in the buffer that goes now).
    for (const KeyNode* k = q->inserted; k != nullptr && q->keys != nullptr; k = k->next) druhremove(q->keys, k->key);
    drubdestroy(q->buf);
    q->buf = nullptr;
  }
  q->inserted = nullptr;
  q->chains = nullptr;
  q->offset = 0;
  // The block holds the largest result array whole.
  const auto block = static_cast<std::uint32_t>(std::max<std::size_t>(kQBlock, kQMaxPointers * sizeof(const char*)));
  q->buf = drubcreate(kh, wl->heap, kQLargest, 0, block);
  if (q->buf == nullptr) {
    drwasay(kh, "hash map failed\n");
    return failed(kh, __LINE__);
  }
  return 0;
}

// The result: for each word, the word, the texts under its keys (newest
// key first, newest list first) that differ from it, then null.  0; 7
// when it exceeds the limit; 1 with the error pushed.
int assemble(DrwaWordList* wl, const char* const* words, int count, const char*** result) {
  DrwaQuery* q = wl->query;
  KernelHandle* kh = wl->kh;
  std::size_t total = 0;
  auto lists = [&](const KeyNode* k) {
    void* elem = nullptr;
    druhfind(q->keys, k->key, &elem);
    return elem == nullptr ? nullptr : static_cast<KeyLists*>(elem)->head;
  };
  for (int i = 0; i < count; ++i) {
    total += 2;
    for (const KeyNode* k = q->chains[i]; k != nullptr; k = k->next)
      for (const ListNode* l = lists(k); l != nullptr; l = l->next)
        for (const char** t = l->texts; *t != nullptr; ++t) ++total;
  }
  if (total > kQMaxPointers) return kDrwaSoft;
  auto* out = static_cast<const char**>(drubreserve(q->buf, total * sizeof(const char*), alignof(const char*)));
  if (out == nullptr) {
    drwasay(kh, "comp failure \n");
    return failed(kh, __LINE__);
  }
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const char* word = drubadd(q->buf, words[i]);
    if (word == nullptr) {
      drwasay(kh, "comp failure \n");
      return failed(kh, __LINE__, words[i]);
    }
    out[at++] = word;
    for (const KeyNode* k = q->chains[i]; k != nullptr; k = k->next)
      for (const ListNode* l = lists(k); l != nullptr; l = l->next)
        for (const char** t = l->texts; *t != nullptr; ++t)
          if (langcmp(kh->lang, *t, word) != 0) out[at++] = *t;
    out[at++] = nullptr;
  }
  *result = out;
  return 0;
}

// Slot 4 after its preparation.
int expand(DrwaWordList* wl, const char* const* words, int count, std::int32_t op, DrwaFilter* filter,
           const char*** result) {
  DrwaQuery* q = wl->query;
  KernelHandle* kh = wl->kh;
  if (op < 0 || op > wl->settings.groups) {
    drwasay(kh, "illegal group\n");
    failed(kh, __LINE__);
    drwasay(kh, "wordlist failure \n");
    return 1;
  }
  for (q->offset = 0; q->offset < count; q->offset += kQRows) {
    const int n = std::min(kQRows, count - q->offset);
    const char* const* batch = words + q->offset;
    int rc = 0;
    switch (op) {
      case kDrwaOpWildcard: rc = wildcard(wl, batch, n, filter); break;
      case kDrwaOpSoundex: rc = soundex(wl, batch, n, filter); break;
      case kDrwaOpFuzzy:
      case kDrwaOpStem: rc = expander(wl, batch, n); break;
      default: break;  // no expansion: each word alone
    }
    if (rc != 0) return rc;
  }
  return assemble(wl, words, count, result);
}

}  // namespace

int drwaexp(void* object, const char* const* words, int count, std::int32_t op, DrwaFilter* filter,
            const char*** result) {
  auto* wl = static_cast<DrwaWordList*>(object);
  KernelHandle* kh = wl->kh;
  int rc = begin(wl);
  if (rc == 0 && (count < 0 || (count > 0 && words == nullptr))) rc = failed(kh, __LINE__, "no words");
  for (int i = 0; rc == 0 && i < count; ++i)
    if (words[i] == nullptr) rc = failed(kh, __LINE__, "null word");
  DrwaQuery* q = wl->query;
  if (rc == 0 && q->keys == nullptr) {
    rc = druhcreate(kh, wl->heap, kQBuckets, sizeof(KeyLists), kDruhKindText, &q->keys);
    if (rc != 0) drwasay(kh, "hash map failed\n"), failed(kh, __LINE__);
  }
  // Two pointers a word at least: more words than that cannot give a
  // result within the limit, and need no chains.
  if (rc == 0 && static_cast<std::size_t>(count) * 2 > kQMaxPointers) return kDrwaSoft;
  if (rc == 0) {
    q->chains = static_cast<KeyNode**>(
        drubreserve(q->buf, static_cast<std::size_t>(count > 0 ? count : 1) * sizeof(KeyNode*), alignof(KeyNode*)));
    if (q->chains == nullptr)
      rc = failed(kh, __LINE__), drwasay(kh, "hash map failed\n");
    else
      std::fill(q->chains, q->chains + count, nullptr);
    q->op = op;
  }
  if (rc != 0) {
    drwasay(kh, "failed to initialize for drwaexp\n");
    return druepushint(kh, 0, kDrwaErrPrepare, 2, kSrc, __LINE__);
  }
  rc = expand(wl, words, count, op, filter, result);
  if (rc == 1) {
    drwasay(kh, "drwaexp failure \n");
    return failed(kh, __LINE__);
  }
  return rc;
}

int drwaw2r(void* object, const char* word, std::int32_t n, DrwaFilter* filter, const char** out) {
  auto* wl = static_cast<DrwaWordList*>(object);
  KernelHandle* kh = wl->kh;
  if (begin(wl) != 0) {
    drwasay(kh, "failed to initialize for drwaw2r\n");
    return druepushint(kh, 0, kDrwaErrPrepare, 2, kSrc, __LINE__);
  }
  DrwaQuery* q = wl->query;
  const int number = n > 0 ? kQAfter : kQBefore;
  const std::int64_t m = n > 0 ? static_cast<std::int64_t>(n) : -static_cast<std::int64_t>(n);
  std::int64_t taken = 0;
  int rc = 0;
  if (m > 0 && word != nullptr) {
    rc = prepare(wl, number, wl->settings.table);
    Fetch f;
    int asked = static_cast<int>(std::min<std::int64_t>(m, kQRows));
    if (rc == 0) rc = run(wl, number, &word, 1, static_cast<std::size_t>(wl->settings.width), asked, &f);
    while (rc == 0) {
      for (int r = 0; rc == 0 && r < f.got && taken < m; ++r) {
        bool keep = true;
        rc = keeps(filter, textrow(q, r), &keep);
        if (rc != 0) {
          failed(kh, __LINE__, "filter");
          break;
        }
        if (!keep) continue;
        const char* copy = drubadd(q->buf, textrow(q, r));
        if (copy == nullptr)
          rc = 1;
        else
          out[taken++] = copy;
      }
      if (rc != 0 || f.end || taken >= m) break;
      asked = static_cast<int>(std::min<std::int64_t>(m - taken, kQRows));
      rc = more(wl, number, asked, &f);
    }
  }
  out[taken] = nullptr;
  if (rc != 0) {
    drwasay(kh, "comp failure \n");
    return failed(kh, __LINE__);
  }
  return 0;
}

int drwaqfree(DrwaWordList* wl) {
  DrwaQuery* q = wl->query;
  if (q == nullptr) return 0;
  KernelHandle* kh = wl->kh;
  druhdestroy(q->keys);
  drubdestroy(q->buf);
  int rc = 0;
  for (Cursor& c : q->cursors) rc |= closecursor(wl, &c);
  drumfree(kh, kh->heaps, kh->session_heap, &wl->query);
  return rc;
}

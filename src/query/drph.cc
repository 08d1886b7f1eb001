// The query language's keyword table: a text-keyed hash table of the
// request heap whose 2-byte elements hold the keywords' token codes, for a
// caller that parses with a table of its own; and the same keywords as a
// fixed list of the program (drphkeyword), which the query-parser
// component parses with: built once, never changed, shared by every
// kernel handle and thread, instead of a table made and freed for every
// query (a rare word's query spent about 6% of its time on that).
#include <cstdio>
#include <cstring>

#include "kernel/drue.h"
#include "kernel/druh.h"
#include "query/drp.h"

namespace {

constexpr std::uint32_t kBuckets = 107;      // buckets requested
constexpr std::size_t kKeywordMax = 256;     // longest keyword, NUL included
constexpr std::size_t kKeywordBuffer = 260;  // measuring buffer

// The 19 keywords in the order they are inserted.
struct Keyword {
  const char* text;  // upper case, as words are looked up
  int code;          // token code
};
constexpr std::size_t kKeywordLongest = 5;  // bytes of the longest keyword
constexpr Keyword kKeywords[] = {
    {"ACCUM", kDrpTokAny},   {"OR", kDrpTokOr},     {"AND", kDrpTokAnd},     {"NOT", kDrpTokNot},
    {"MINUS", kDrpTokMinus}, {"NEAR", kDrpTokNear}, {"EQUIV", kDrpTokEquiv}, {"EXEC", kDrpTokExecute},
    {"SQE", kDrpTokSqe},     {"SYN", kDrpTokSyn},   {"NT", kDrpTokNt},       {"BT", kDrpTokBt},
    {"PT", kDrpTokPt},       {"TT", kDrpTokTt},     {"RT", kDrpTokRt},       {"BTP", kDrpTokBtp},
    {"BTG", kDrpTokBtg},     {"NTP", kDrpTokNtp},   {"NTG", kDrpTokNtg},
};

constexpr bool longest_holds() {
  for (const Keyword& k : kKeywords) {
    std::size_t n = 0;
    while (k.text[n] != '\0') ++n;
    if (n > kKeywordLongest) return false;
  }
  return true;
}
static_assert(longest_holds(), "a keyword is longer than kKeywordLongest");

int map_failed(KernelHandle* kh, int line) {
  std::fputs("hash map failed\n", stderr);
  return druepushint(kh, 0, kDrpInternal, plat::kKindError, kDrpSrcDrph, line);
}

}  // namespace

int drphcreate(KernelHandle* kh, DruhTable** table) {
  return druhcreate(kh, kh->request_heap, kBuckets, sizeof(std::uint16_t), kDruhKindText, table);
}

int drphdestroy(DruhTable** table, KernelHandle*) {
  int rc = druhdestroy(*table);
  *table = nullptr;
  return rc;
}

int drphadd(DruhTable* table, KernelHandle* kh, const char* keyword, int code) {
  char buf[kKeywordBuffer];
  std::size_t used = langbcopy(kh->lang, buf, sizeof buf, keyword, kKeywordMax);
  if (used > kKeywordMax || std::strlen(keyword) >= kKeywordMax) return 1;
  void* elem = nullptr;
  if (druhinsert(table, buf, static_cast<std::uint32_t>(used), &elem) != 0 || elem == nullptr)
    return map_failed(kh, __LINE__);
  std::uint16_t c = static_cast<std::uint16_t>(code);
  std::memcpy(elem, &c, sizeof c);
  return 0;
}

int drphfind(DruhTable* table, KernelHandle* kh, const char* word, int* code) {
  *code = 0;
  if (table == nullptr) return 1;
  void* elem = nullptr;
  if (druhfind(table, word, &elem) != 0) return map_failed(kh, __LINE__);
  if (elem == nullptr) return 1;
  std::uint16_t c;
  std::memcpy(&c, elem, sizeof c);
  *code = c;
  return 0;
}

int drphkeyword(const char* word) {
  const std::size_t n = std::strlen(word);
  if (n > kKeywordLongest) return 0;
  for (const Keyword& k : kKeywords)
    if (std::strcmp(k.text, word) == 0) return k.code;
  return 0;
}

int drpmkeywords(KernelHandle* kh, DruhTable** table) {
  if (drphcreate(kh, table) != 0) return druepushint(kh, 0, kDrpKeywordTable, plat::kKindError, kDrpSrcDrpm, __LINE__);
  for (const Keyword& k : kKeywords) {
    if (drphadd(*table, kh, k.text, k.code) != 0)
      return druepushint(kh, 0, kDrpKeywordRefused, plat::kKindError, kDrpSrcDrpm, __LINE__);
  }
  return 0;
}

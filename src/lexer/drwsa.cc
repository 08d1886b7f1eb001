// The stop list: loading the stop words of a preference, converted to the
// lexer's case form, numbering them and looking them up.
//
// Memory, all from the heap the factory gives:
//   object  -> words ---> [word 1][word 2] ... [word n][null]
//                            |
//                            each word its own allocation, NUL-terminated
//           -> hash: converted word (key, with its NUL) -> 4-byte number
// Numbers are 1-based positions in the word array; a stop word whose
// converted text is empty takes no number.
#include "lexer/drwsa.h"

#include <cstring>
#include <vector>

#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drla.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drws\\drwsa";

// Key buffer of an insert, and the most source bytes a key takes.
constexpr int kKeySize = 256;
constexpr int kKeySource = 250;

constexpr DrwsaOps kOps = {drwsafree, drwsanop, drwsacount, drwsahash, drwsawords, drwsalookup};

int stop_error(KernelHandle* kh, int line, std::initializer_list<plat::Arg> values = {}) {
  druehook(kDrwsaErrStopList);
  return druepushint(kh, 0, kDrwsaErrStopList, 2, kSrc, line, values);
}

// Frees the words gathered so far, the word array and the hash.
void release(DrwsaStopList* sl, std::vector<char*>& held) {
  KernelHandle* kh = sl->kh;
  for (char*& w : held) drumfree(kh, kh->heaps, sl->heap, &w);
  held.clear();
  if (sl->words) drumfree(kh, kh->heaps, sl->heap, &sl->words);
  if (sl->hash) druhdestroy(sl->hash);
  sl->hash = nullptr;
}

// The converted form of one stop word into `out` (kDrwsaWorkSize bytes):
// with mixed case the word conversion first, then the per-byte one.  0; 1
// when a conversion reports a status (a value too long for the buffer).
int convert(KernelHandle* kh, bool mixed, const char* value, char* out) {
  const lang::Handle* h = kh->lang;
  char first[kDrwsaWorkSize];
  const char* src = value ? value : "";
  if (mixed) {
    langcase(h, first, sizeof first, src, kh->nls_area);
    if (kh->nls_area->status != 0) return 1;
    src = first;
  }
  langcase2(h, out, kDrwsaWorkSize, src, kh->nls_area);
  return kh->nls_area->status != 0 ? 1 : 0;
}

// Loads the stop words of preference `pref`, then makes the word array and
// the (empty) word hash.  0; 1 with the error pushed and nothing left held.
int drwsaload(DrwsaStopList* sl, std::int32_t pref, const DrlLexer* lexer) {
  KernelHandle* kh = sl->kh;
  const bool mixed = drlamixed(lexer);
  DrdIter* it = nullptr;
  if (drdpopen(kh, pref, &it) != 0) return 1;
  std::vector<char*> held;
  char text[kDrwsaWorkSize];
  DrdAttr* a = nullptr;
  int rc = 0;
  while (rc == 0 && drdpnext(it, &a) == 0) {
    if (a->code != kDrwsaAttrWord) {
      const auto code = static_cast<std::uint16_t>(a->code);
      druehook(a->code);
      rc = druepushint(kh, 0, kDrlaErrUnknownAttr, 2, kSrc, __LINE__, {plat::arg_u16p(&code)});
      break;
    }
    if (convert(kh, mixed, a->text, text) != 0) {
      rc = stop_error(kh, __LINE__);
      break;
    }
    const std::size_t len = std::strlen(text);
    if (len == 0) continue;
    if (held.size() >= static_cast<std::size_t>(kDrwsaMaxWords)) {
      // Posting lists hold a stop-word number in three hex digits.
      rc = stop_error(kh, __LINE__,
                      {plat::arg_int(kDrwsaMaxWords + 1), plat::arg_int(kDrwsaMaxWords), plat::arg_text(text)});
      break;
    }
    auto* word = static_cast<char*>(drumalloc(kh, kh->heaps, sl->heap, 1, len + 1, DRUM_HERE));
    if (!word) {
      rc = stop_error(kh, __LINE__);
      break;
    }
    langbcopy(kh->lang, word, len + 1, text, len);
    held.push_back(word);
  }
  sl->count = static_cast<std::int32_t>(held.size());
  if (rc == 0) {
    sl->words = static_cast<char**>(drumalloc(kh, kh->heaps, sl->heap, held.size() + 1, sizeof(char*), DRUM_HERE));
    if (!sl->words ||
        druhcreate(kh, sl->heap, static_cast<std::uint32_t>(held.size()), 4, kDruhKindText, &sl->hash) != 0) {
      rc = stop_error(kh, __LINE__);
    } else {
      if (!held.empty()) std::memcpy(sl->words, held.data(), held.size() * sizeof(char*));
      sl->words[held.size()] = nullptr;
    }
  }
  drdpclose(it);
  if (rc != 0) release(sl, held);
  return rc;
}

}  // namespace

void* drwsacreate(KernelHandle* kh, plat::Heap* heap, std::int32_t pref, void* lexer) {
  auto* sl = drdobjnew<DrwsaStopList>(kh, heap, [](DrwsaStopList& s) {
    s.head = DrdTemplate{kDrdClassStopList, kDrwsaTemplate, nullptr};
    s.ops = kOps;
  });
  if (!sl) return nullptr;
  if (drwsaload(sl, pref, static_cast<const DrlLexer*>(lexer)) != 0 || drwsahash(sl, sl->words, sl->count) != 0) {
    drwsafree(sl);
    return nullptr;
  }
  return sl;
}

int drwsafree(void* object) {
  auto* list = static_cast<DrwsaStopList*>(object);
  KernelHandle* kh = list->kh;
  plat::Heap* heap = list->heap;
  if (list->hash) druhdestroy(list->hash);
  if (list->words) {
    for (char** w = list->words; *w; ++w) drumfree(kh, kh->heaps, heap, w);
    drumfree(kh, kh->heaps, heap, &list->words);
  }
  drumfree(kh, kh->heaps, heap, &list);
  return 0;
}

int drwsanop(DrwsaStopList*, int) { return 0; }

int drwsacount(DrwsaStopList* list) { return list->count; }

int drwsahash(DrwsaStopList* list, char** words, int count) {
  KernelHandle* kh = list->kh;
  char key[kKeySize];
  for (int i = 0; i < count && words[i]; ++i) {
    const std::size_t n = langbcopy(kh->lang, key, sizeof key, words[i], kKeySource);
    void* elem = nullptr;
    if (druhinsert(list->hash, key, static_cast<std::uint32_t>(n), &elem) != 0)
      return stop_error(kh, __LINE__, {plat::arg_int(i + 1)});
    *static_cast<std::int32_t*>(elem) = i + 1;
  }
  return 0;
}

int drwsawords(DrwsaStopList* list, char** dest) {
  if (list->count > 0) std::memcpy(dest, list->words, list->count * sizeof(char*));
  return 0;
}

int drwsalookup(DrwsaStopList* list, const char* word, std::int32_t* number) {
  *number = 0;
  if (list->count == 0) return 0;
  void* elem = nullptr;
  if (druhfind(list->hash, word, &elem) != 0) return stop_error(list->kh, __LINE__);
  if (elem) *number = *static_cast<std::int32_t*>(elem);
  return 0;
}

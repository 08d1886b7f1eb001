// The double-byte lexers' life: creation for the session set, the first
// bind that reads the pair mode and builds the byte tables of the set, and
// the basic lexer's modes, start of a document or query text and
// destruction, which also forget the scan's own state here.  The scanner is
// in drlmtkn.cc; drlj.cc and drlc.cc give the two lexers their rows and
// entry points.
//
// Byte tables built by bind, for every byte b:
//   classes[b]      14 (decided from the next character), then: ASCII
//                   letters 0, digits 1, blank 5, newline 7, tab 6; then the
//                   set's lists give 17, 18, 15 and 10, in that order
//   translation[b]  'a'-'z' -> 'A'-'Z', every other byte itself
//   flags[b]        letter and digit; white space on 0, 9, 10 and 32;
//                   newline on 10; continuation on '-' and '\'; the set's
//                   sentence-end bytes; the session's decimal point and
//                   group separator
#include "lexer/drlm.h"

#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drlrec_internal.h"
#include "platform/nls/lang.h"

namespace {

DrlmLexer* dbl(void* lexer) { return static_cast<DrlmLexer*>(lexer); }

// Reads the preference: only the pair mode.  0; 1 with the error pushed.
int read_settings(DrlmLexer* lx, std::uint8_t* pair_mode) {
  DrdIter* it = nullptr;
  if (drdpopen(lx->base.kh, lx->base.pref, &it) != 0) return 1;
  DrdAttr* a = nullptr;
  int rc = 0;
  while (rc == 0 && drdpnext(it, &a) == 0) {
    if (a->code == kDrlmAttrPairMode) {
      *pair_mode = static_cast<std::uint8_t>(a->number & 0xFF);
    } else {
      druehook(a->code);
      druepushint(lx->base.kh, 0, kDrlaErrUnknownAttr, 2, lx->src_name, __LINE__, {plat::arg_int(a->code)});
      rc = 1;
    }
  }
  drdpclose(it);
  return rc;
}

void build_tables(DrlmLexer* lx) {
  DrlaLexer& b = lx->base;
  const lang::Handle* h = lang::resolve(b.kh->lang);
  for (int c = 0; c < 256; ++c) {
    b.translation[c] = static_cast<std::uint8_t>(c);
    b.classes[c] = 14;
    b.flags[c] = 0;
  }
  for (int c = 'A'; c <= 'Z'; ++c) {
    b.classes[c] = b.classes[c + 32] = 0;
    b.flags[c] = b.flags[c + 32] = kDrlaFlagLetter;
    b.translation[c + 32] = static_cast<std::uint8_t>(c);
  }
  for (int c = '0'; c <= '9'; ++c) {
    b.classes[c] = 1;
    b.flags[c] = kDrlaFlagDigit;
  }
  constexpr unsigned char kSpace = ' ', kNewline = '\n', kTab = '\t', kPercent = '%', kUnderscore = '_';
  b.classes[kSpace] = 5;
  b.classes[kNewline] = 7;
  b.classes[kTab] = 6;
  for (int c = 0; c < 256; ++c)
    if (lx->set->byte_class[c] != 14) b.classes[c] = lx->set->byte_class[c];
  b.flags[static_cast<unsigned char>(h->decimal_point)] |= kDrlaFlagDecimal;
  b.flags[static_cast<unsigned char>(h->group_separator)] |= kDrlaFlagGroup;
  b.flags[kSpace] |= kDrlaFlagWhite;
  b.flags[kTab] |= kDrlaFlagWhite;
  b.flags[0] |= kDrlaFlagWhite;
  b.flags[kNewline] |= kDrlaFlagWhite | kDrlaFlagNewline;
  b.flags[static_cast<unsigned char>('-')] |= kDrlaFlagContinuation;
  b.flags[static_cast<unsigned char>('\\')] |= kDrlaFlagContinuation;
  for (const char* p = lx->set->sentence_end; *p; ++p) b.flags[static_cast<unsigned char>(*p)] |= kDrlaFlagSentenceEnd;
  b.percent = DrlaSaved{b.translation[kPercent], b.classes[kPercent], b.flags[kPercent]};
  b.underscore = DrlaSaved{b.translation[kUnderscore], b.classes[kUnderscore], b.flags[kUnderscore]};
}

// Row i of the state table carries state i.
int check_states(DrlmLexer* lx) {
  for (int i = 0; i < kDrlmStateCount; ++i) {
    if (kDrlmStates[i].state != i) {
      druehook(i);
      return druepushint(lx->base.kh, 0, kDrlaErrState, 2, lx->src_name, __LINE__, {plat::arg_int(i)});
    }
  }
  return 0;
}

// Forgets what belongs to the current document or query text beyond the
// basic lexer's scan position.
void clear_scan(DrlmLexer* lx) {
  lx->chars = 0;
  lx->prev_final = 0;
  lx->pending = false;
}

}  // namespace

void* drlmcreate(KernelHandle* kh, plat::Heap* heap, const int* ids, int n, std::uint32_t templ, const DrlOps& ops,
                 const char* src_name) {
  const int csid = langcsid(kh->lang);
  bool taken = false;
  for (int i = 0; i < n; ++i) taken = taken || ids[i] == csid;
  if (!taken || !drlmset(csid)) {
    char name[101];
    langcsname(kh->lang, name, sizeof name, kh->nls_area);
    druehook(kDrlaErrNotSingleByte);
    druepush(kh, 0, kDrlaErrNotSingleByte, 2, {plat::arg_text(name)});
    return nullptr;
  }
  auto* lx = static_cast<DrlmLexer*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(DrlmLexer), DRUM_HERE));
  if (!lx) return nullptr;
  lx->base.head = DrlLexer{DrdTemplate{kDrdClassLexer, templ, nullptr}, ops};
  lx->base.kh = kh;
  lx->base.heap = heap;
  lx->base.pref = -1;
  lx->base.key = -1;
  lx->base.mode = kDrlModeUnset;
  lx->src_name = src_name;
  lx->csid = static_cast<std::int16_t>(csid);
  return lx;
}

int drlmbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  DrlmLexer* lx = dbl(lexer);
  DrlaLexer* b = &lx->base;
  bool done = false;
  const int again = drlrecbind(b, policy, filter, pref, &done);
  if (done) return again;
  b->text_limit = kDrlTextMax;
  std::uint8_t pair_mode = kDrlmPairModeDefault;
  int rc = read_settings(lx, &pair_mode);
  if (rc == 0) rc = check_states(lx);
  if (rc == 0) rc = drlrecbuffers(b);
  if (rc != 0) return drlrecunbind(b);
  lx->pair_mode = pair_mode;
  lx->set = drlmset(lx->csid);
  build_tables(lx);
  return 0;
}

int drlmmode(DrlLexer* lexer, int mode) {
  clear_scan(dbl(lexer));
  return drlamode(lexer, mode);
}

int drlmsrc(DrlLexer* lexer, std::int32_t* count) { return drlasrc(lexer, count); }

int drlmstart(DrlLexer* lexer, std::int32_t* opcode, char** key) {
  clear_scan(dbl(lexer));
  return drlastart(lexer, opcode, key);
}

int drlmquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard) {
  clear_scan(dbl(lexer));
  return drlaquery(lexer, text, wildcard);
}

int drlmfree(void* lexer) { return drlafree(lexer); }

// The double-byte lexers' life: creation for the session set, the first
// bind that reads the pair mode and builds the byte tables of the set,
// modes, the start of a document or a query text, and destruction.  The
// scanner is in drldtkn.cc; drlj.cc and drlc.cc give the two lexers their
// rows and entry points.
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
#include "lexer/drld.h"

#include <cstring>

#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/nls/lang.h"

namespace {

DrldLexer* dbl(void* lexer) { return static_cast<DrldLexer*>(lexer); }

// Internal error 50601 for a call the lexer's state does not allow.
int state_error(DrldLexer* lx, int line, int value) {
  druehook(value);
  return druepushint(lx->kh, 0, kDrlaErrState, 2, lx->src_name, line, {plat::arg_int(value)});
}

// Reads the preference: only the pair mode.  0; 1 with the error pushed.
int read_settings(DrldLexer* lx, std::uint8_t* pair_mode) {
  DrdIter* it = nullptr;
  if (drdpopen(lx->kh, lx->pref, &it) != 0) return 1;
  DrdAttr* a = nullptr;
  int rc = 0;
  while (rc == 0 && drdpnext(it, &a) == 0) {
    if (a->code == kDrldAttrPairMode) {
      *pair_mode = static_cast<std::uint8_t>(a->number & 0xFF);
    } else {
      druehook(a->code);
      druepushint(lx->kh, 0, kDrlaErrUnknownAttr, 2, lx->src_name, __LINE__, {plat::arg_int(a->code)});
      rc = 1;
    }
  }
  drdpclose(it);
  return rc;
}

void build_tables(DrldLexer* lx) {
  const lang::Handle* h = lang::resolve(lx->kh->lang);
  for (int b = 0; b < 256; ++b) {
    lx->translation[b] = static_cast<std::uint8_t>(b);
    lx->classes[b] = 14;
    lx->flags[b] = 0;
  }
  for (int b = 'A'; b <= 'Z'; ++b) {
    lx->classes[b] = lx->classes[b + 32] = 0;
    lx->flags[b] = lx->flags[b + 32] = kDrlaFlagLetter;
    lx->translation[b + 32] = static_cast<std::uint8_t>(b);
  }
  for (int b = '0'; b <= '9'; ++b) {
    lx->classes[b] = 1;
    lx->flags[b] = kDrlaFlagDigit;
  }
  constexpr unsigned char kSpace = ' ', kNewline = '\n', kTab = '\t', kPercent = '%', kUnderscore = '_';
  lx->classes[kSpace] = 5;
  lx->classes[kNewline] = 7;
  lx->classes[kTab] = 6;
  for (int b = 0; b < 256; ++b)
    if (lx->set->byte_class[b] != 14) lx->classes[b] = lx->set->byte_class[b];
  lx->flags[static_cast<unsigned char>(h->decimal_point)] |= kDrlaFlagDecimal;
  lx->flags[static_cast<unsigned char>(h->group_separator)] |= kDrlaFlagGroup;
  lx->flags[kSpace] |= kDrlaFlagWhite;
  lx->flags[kTab] |= kDrlaFlagWhite;
  lx->flags[0] |= kDrlaFlagWhite;
  lx->flags[kNewline] |= kDrlaFlagWhite | kDrlaFlagNewline;
  lx->flags[static_cast<unsigned char>('-')] |= kDrlaFlagContinuation;
  lx->flags[static_cast<unsigned char>('\\')] |= kDrlaFlagContinuation;
  for (const char* p = lx->set->sentence_end; *p; ++p)
    lx->flags[static_cast<unsigned char>(*p)] |= kDrlaFlagSentenceEnd;
  lx->percent = DrlaSaved{lx->translation[kPercent], lx->classes[kPercent], lx->flags[kPercent]};
  lx->underscore = DrlaSaved{lx->translation[kUnderscore], lx->classes[kUnderscore], lx->flags[kUnderscore]};
}

void restore(DrldLexer* lx, unsigned char b, const DrlaSaved& saved) {
  lx->translation[b] = saved.translation;
  lx->classes[b] = saved.cls;
  lx->flags[b] = saved.flags;
}

void make_letter(DrldLexer* lx, unsigned char b) {
  lx->translation[b] = b;
  lx->classes[b] = 0;
  lx->flags[b] |= kDrlaFlagLetter;
}

void free_buffers(DrldLexer* lx) {
  plat::HeapManager* hm = lx->kh->heaps;
  if (lx->tokbuf) drumfree(lx->kh, hm, lx->heap, &lx->tokbuf);
  if (lx->tokens) drumfree(lx->kh, hm, lx->heap, &lx->tokens);
}

// Row i of the state table carries state i.
int check_states(DrldLexer* lx) {
  for (int i = 0; i < kDrldStateCount; ++i) {
    if (kDrldStates[i].state != i) {
      druehook(i);
      return druepushint(lx->kh, 0, kDrlaErrState, 2, lx->src_name, __LINE__, {plat::arg_int(i)});
    }
  }
  return 0;
}

// Clears what belongs to the current document or query text.
void clear_scan(DrldLexer* lx) {
  lx->valid = lx->pos = lx->chars = 0;
  lx->prev_final = 0;
  lx->pending = false;
}

}  // namespace

void* drldcreate(KernelHandle* kh, plat::Heap* heap, const int* ids, int n, std::uint32_t templ, const DrlOps& ops,
                 const char* src_name) {
  const int csid = langcsid(kh->lang);
  bool taken = false;
  for (int i = 0; i < n; ++i) taken = taken || ids[i] == csid;
  if (!taken || !drldset(csid)) {
    char name[101];
    langcsname(kh->lang, name, sizeof name, kh->nls_area);
    druehook(kDrlaErrNotSingleByte);
    druepush(kh, 0, kDrlaErrNotSingleByte, 2, {plat::arg_text(name)});
    return nullptr;
  }
  return drdobjnew<DrldLexer>(kh, heap, [&](DrldLexer& lx) {
    lx.head = DrlLexer{DrdTemplate{kDrdClassLexer, templ, nullptr}, ops};
    lx.src_name = src_name;
    lx.pref = -1;
    lx.key = -1;
    lx.mode = kDrlModeUnset;
    lx.csid = static_cast<std::int16_t>(csid);
  });
}

int drldbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  DrldLexer* lx = dbl(lexer);
  if (lx->key != -1) {
    if (lx->key != policy) return 1;
    lx->filter = static_cast<DrlFilter*>(filter);
    return 0;
  }
  lx->key = policy;
  lx->pref = pref;
  lx->filter = static_cast<DrlFilter*>(filter);
  lx->bufsize = kDrlDocBufferSize;
  lx->batch_limit = kDrlBatchMax;
  lx->text_limit = kDrlTextMax;
  std::uint8_t pair_mode = kDrldPairModeDefault;
  int rc = read_settings(lx, &pair_mode);
  if (rc == 0) rc = check_states(lx);
  if (rc == 0) {
    lx->tokbuf = static_cast<char*>(drumalloc(lx->kh, lx->kh->heaps, lx->heap, 1, kDrlTextBufferSize, DRUM_HERE));
    lx->tokens =
        static_cast<DrlToken*>(drumalloc(lx->kh, lx->kh->heaps, lx->heap, kDrlBatchMax, sizeof(DrlToken), DRUM_HERE));
    if (!lx->tokbuf || !lx->tokens) rc = 1;
  }
  if (rc != 0) {
    free_buffers(lx);
    lx->key = -1;
    lx->pref = -1;
    lx->filter = nullptr;
    return 1;
  }
  lx->pair_mode = pair_mode;
  lx->set = drldset(lx->csid);
  build_tables(lx);
  return 0;
}

int drldmode(DrlLexer* lexer, int mode) {
  DrldLexer* lx = dbl(lexer);
  if (lx->key == -1) return state_error(lx, __LINE__, mode);
  if (mode == kDrlModeIndex) {
    if (!lx->docbuf) {
      lx->docbuf = static_cast<unsigned char*>(drumalloc(lx->kh, lx->kh->heaps, lx->heap, 1, lx->bufsize, DRUM_HERE));
      if (!lx->docbuf) return 1;
    }
    lx->text = lx->docbuf;
    restore(lx, '%', lx->percent);
    restore(lx, '_', lx->underscore);
  } else if (mode == kDrlModeQuery) {
    if (lx->docbuf) drumfree(lx->kh, lx->kh->heaps, lx->heap, &lx->docbuf);
    lx->text = nullptr;
  } else {
    return state_error(lx, __LINE__, mode);
  }
  lx->mode = mode;
  clear_scan(lx);
  lx->end_reached = mode == kDrlModeQuery ? 1 : 0;
  return 0;
}

int drldsrc(DrlLexer* lexer, std::int32_t* count) {
  DrldLexer* lx = dbl(lexer);
  if (!lx->filter) return state_error(lx, __LINE__, lx->mode);
  return lx->filter->count(lx->filter, count);
}

int drldstart(DrlLexer* lexer, std::int32_t* opcode, char** key) {
  DrldLexer* lx = dbl(lexer);
  if (lx->mode != kDrlModeIndex || !lx->filter) return state_error(lx, __LINE__, lx->mode);
  clear_scan(lx);
  lx->end_reached = 0;
  if (!key) return 0;
  int rc = lx->filter->next(lx->filter, opcode, lx->keybuf);
  *key = lx->keybuf;
  if (rc == 0 || rc == 2) return rc;
  druehook(rc);
  return 1;
}

int drldquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard) {
  DrldLexer* lx = dbl(lexer);
  if (lx->mode != kDrlModeQuery) return state_error(lx, __LINE__, lx->mode);
  clear_scan(lx);
  lx->text = reinterpret_cast<const unsigned char*>(text);
  lx->valid = static_cast<std::int32_t>(std::strlen(text));
  lx->end_reached = 1;
  if (wildcard) {
    make_letter(lx, '%');
    make_letter(lx, '_');
  } else {
    restore(lx, '%', lx->percent);
    restore(lx, '_', lx->underscore);
  }
  return 0;
}

int drldfree(void* lexer) {
  DrldLexer* lx = dbl(lexer);
  KernelHandle* kh = lx->kh;
  plat::Heap* heap = lx->heap;
  if (lx->docbuf) drumfree(kh, kh->heaps, heap, &lx->docbuf);
  free_buffers(lx);
  drumfree(kh, kh->heaps, heap, &lx);
  return 0;
}

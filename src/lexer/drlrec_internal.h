// What the basic lexer (drla.cc), the double-byte lexers (drlm.cc, over the
// basic lexer's record) and the Korean lexer (drlk.cc) do alike with their
// records: the first part of bind and its undoing, the token buffers, the
// two modes, the source count, the start of a document, and the freeing of
// the buffers.
//
// The two records are not one type: each begins with the DrlLexer head and
// then lays out its own fields (the Korean one keeps its morphology
// second).  So these are templates over the record, which name the fields
// both records hold (kh, heap, pref, key, mode, filter, keybuf, text,
// docbuf, tokbuf, bufsize, tokens, batch_limit, valid, pos, before,
// end_reached); neither record changes.  Where the lexer's state does not
// allow a call the template answers -1 and the lexer pushes its own state
// error (its internal error number and source name).
#pragma once

#include <cstdint>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drl.h"
#include "lexer/drlfilter.h"

// drlrecbind: the first part of bind.  A lexer bound before takes only its
// own policy again, with the new filter: 0, or 1 for another policy, and
// *done true.  An unbound one takes the policy, the preference, the filter
// and the sizes of its document buffer and of a batch; *done false.
template <class L>
int drlrecbind(L* lx, std::int32_t policy, void* filter, std::int32_t pref, bool* done) {
  *done = lx->key != -1;
  if (*done) {
    if (lx->key != policy) return 1;
    lx->filter = static_cast<DrlFilter*>(filter);
    return 0;
  }
  lx->key = policy;
  lx->pref = pref;
  lx->filter = static_cast<DrlFilter*>(filter);
  lx->bufsize = kDrlDocBufferSize;
  lx->batch_limit = kDrlBatchMax;
  return 0;
}

// drlrecbuffers: allocates the token-text buffer and the token array.  0;
// 1 when either could not be had (what was had stays for drlrecunbind).
template <class L>
int drlrecbuffers(L* lx) {
  lx->tokbuf = static_cast<char*>(drumalloc(lx->kh, lx->kh->heaps, lx->heap, 1, kDrlTextBufferSize, DRUM_HERE));
  lx->tokens =
      static_cast<DrlToken*>(drumalloc(lx->kh, lx->kh->heaps, lx->heap, kDrlBatchMax, sizeof(DrlToken), DRUM_HERE));
  return lx->tokbuf && lx->tokens ? 0 : 1;
}

// drlrecfreetokens: frees the token-text buffer and the token array.
template <class L>
void drlrecfreetokens(L* lx) {
  plat::HeapManager* hm = lx->kh->heaps;
  if (lx->tokbuf) drumfree(lx->kh, hm, lx->heap, &lx->tokbuf);
  if (lx->tokens) drumfree(lx->kh, hm, lx->heap, &lx->tokens);
}

// drlrecunbind: after a failed bind, leaves the lexer unbound (its token
// buffers freed), so that a later bind starts over instead of finding a
// lexer without its tables.  Answers 1.
template <class L>
int drlrecunbind(L* lx) {
  drlrecfreetokens(lx);
  lx->key = -1;
  lx->pref = -1;
  lx->filter = nullptr;
  return 1;
}

// drlrecmode: index mode allocates the document buffer (once) and reads
// from it; query mode frees it.  The position and the text are reset.  0;
// 1 when the buffer could not be had (the mode unchanged); -1 for an
// unbound lexer or another mode.
template <class L>
int drlrecmode(L* lx, int mode) {
  if (lx->key == -1) return -1;
  if (mode == kDrlModeIndex) {
    if (!lx->docbuf) {
      lx->docbuf = static_cast<unsigned char*>(drumalloc(lx->kh, lx->kh->heaps, lx->heap, 1, lx->bufsize, DRUM_HERE));
      if (!lx->docbuf) return 1;
    }
    lx->text = lx->docbuf;
  } else if (mode == kDrlModeQuery) {
    if (lx->docbuf) drumfree(lx->kh, lx->kh->heaps, lx->heap, &lx->docbuf);
    lx->text = nullptr;
  } else {
    return -1;
  }
  lx->mode = mode;
  lx->valid = lx->pos = lx->before = 0;
  lx->end_reached = mode == kDrlModeQuery ? 1 : 0;
  return 0;
}

// drlrecsrc: the filter's count of documents into *count: its answer; -1
// without a filter.
template <class L>
int drlrecsrc(L* lx, std::int32_t* count) {
  if (!lx->filter) return -1;
  return lx->filter->count(lx->filter, count);
}

// drlrecstart: starts the next document (index mode): the text is reset
// and, when `key` is not null, the filter's next names the document and
// its operation.  0 a document is ready (or no key asked for), 2 no more
// documents, 1 the filter failed; -1 outside index mode or without a
// filter.
template <class L>
int drlrecstart(L* lx, std::int32_t* opcode, char** key) {
  if (lx->mode != kDrlModeIndex || !lx->filter) return -1;
  lx->valid = lx->pos = lx->before = 0;
  lx->end_reached = 0;
  if (!key) return 0;
  const int rc = lx->filter->next(lx->filter, opcode, lx->keybuf);
  *key = lx->keybuf;
  if (rc == 0 || rc == 2) return rc;
  druehook(rc);
  return 1;
}

// drlrecfree: frees the document buffer and the token buffers (the record
// itself is the lexer's to free).
template <class L>
void drlrecfree(L* lx) {
  if (lx->docbuf) drumfree(lx->kh, lx->kh->heaps, lx->heap, &lx->docbuf);
  drlrecfreetokens(lx);
}

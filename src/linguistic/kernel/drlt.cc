// The theme lexer (drlt.h).
#include "linguistic/kernel/drlt.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "linguistic/ata.h"
#include "linguistic/atathm.h"
#include "linguistic/kernel/drxf.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drlt\\drlt";
constexpr int kErrState = 50601;         // operation in the wrong mode (internal)
constexpr int kErrCharset = 11102;       // the character set lacks what the lexer needs
// Each call to ataTGet asks for at most this many entries, and the per-portion arrays in drlttkn
// are sized by it.
constexpr std::uint32_t kPortion = 256;  // entries read from a list at a time

// Every operation receives the object that drltcreate made, whether as void* or as its DrlLexer
// head (the first member), so the pointer is cast back to the whole DrltLexer.
DrltLexer* theme(void* lexer) { return static_cast<DrltLexer*>(lexer); }

// Pushes 50601 with the offending value, usually the current mode; callers return what the push
// returns as their own code.
int state_error(DrltLexer* lx, int line, int value) {
  return druepushint(lx->kh, 0, kErrState, plat::kKindError, kSrc, line, {plat::arg_int(value)});
}

// Reports a library routine's unexpected return code under the routine's name; the three trailing
// text arguments are left empty.
int unexpected(KernelHandle* kh, int line, const char* routine, int code) {
  return druepushint(
      kh, 0, kDrxErrUnexpected, plat::kKindError, kSrc, line,
      {plat::arg_text(routine), plat::arg_int(code), plat::arg_text(""), plat::arg_text(""), plat::arg_text("")});
}

void fail_message(KernelHandle* kh) { dracnprint(kh, kh->out, "%(1)s", {plat::arg_text(kDrltFailure)}); }

// The six C white-space characters, tested directly rather than through the locale.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `text` with white space trimmed at both ends and inner runs made one
// blank, cut to 64 bytes; a cut that falls on a blank ends before it, so a
// text never ends in one.
std::string squeezed(const char* text) {
  // Trace: "  big   dog \n" becomes "big dog". The leading run is dropped because gap needs
  // something already in out, and the trailing run only leaves gap set.
  std::string out;
  bool gap = false;
  for (const char* p = text; *p != '\0' && out.size() < kDrltTextMax; ++p) {
    if (space(*p)) {
      gap = !out.empty();
      continue;
    }
    if (gap) {
      // A blank is only added when a character can still follow it. With 63 bytes in out the loop
      // breaks, so the result never ends in a blank.
      if (out.size() + 1 >= kDrltTextMax) break;
      out += ' ';
      gap = false;
    }
    out += *p;
  }
  return out;
}

// A batch being made.
struct Batch {
  DrltLexer* lx;
  std::uint32_t count = 0;   // token records made
  std::uint32_t number = 0;  // theme number
  std::uint32_t total = 0;   // total of the counted shares

  // A theme token of `text`; false (nothing made) when the text or the
  // record would not fit.
  bool add(const char* entry, std::uint32_t share) {
    const std::string t = squeezed(entry);
    // One record is always kept free for the end token: with 2,048 records, adds stop once count
    // reaches 2,047.
    if (lx->used + t.size() + 1 > lx->text_size || count + 1 >= lx->token_size) return false;
    // The token's text points into lx->text and stays valid only until the next batch resets used.
    char* at = lx->text + lx->used;
    std::memcpy(at, t.c_str(), t.size() + 1);
    lx->used += static_cast<std::uint32_t>(t.size()) + 1;
    DrlToken& k = lx->tokens[count++];
    // Only the low byte of the share is kept: a share of 300 is stored as 44.
    k = DrlToken{at,
                 0,
                 static_cast<std::int32_t>(number),
                 static_cast<std::uint8_t>(t.size()),
                 kDrlTypeTheme,
                 0,
                 static_cast<std::uint8_t>(share & 0xFF),
                 0};
    return true;
  }
  void end() {
    // Every token gets the batch total, and the end record goes into the slot that add kept free.
    // A batch with no adds is just the end token, with count 1.
    for (std::uint32_t k = 0; k < count; ++k) lx->tokens[k].offset = static_cast<std::int32_t>(total);
    lx->tokens[count++] = DrlToken{nullptr, 0, 0, 0, kDrlTypeEnd, 0, 0, 0};
  }
};

}  // namespace

void* drltcreate(KernelHandle* kh, plat::Heap* heap) {
  // The linguistic session is opened once per kernel handle; later lexers of the same handle reuse
  // it.
  if (kh->ling_session == nullptr) {
    DrxfInit init{kh, heap};
    if (drxfinit(&init) != 0) {
      druepush(kh, 0, kDrltErrNoSession, plat::kKindError);
      return nullptr;
    }
  }
  if (!lang::single_byte(kh->lang)) {
    char name[101];
    langcsname(kh->lang, name, sizeof name, kh->nls_area);
    druepush(kh, 0, kErrCharset, plat::kKindError, {plat::arg_text(name)});
    return nullptr;
  }
  static const DrlOps kOps{drltbind, drltmode, drltsrc, drltstart, drltquery, drlttkn, drltnop, drltfree};
  // A pref and policy of -1 mark the lexer as unbound; drltbind tests policy to tell a first bind
  // from a rebind.
  return drdobjnew<DrltLexer>(kh, heap, [](DrltLexer& lx) {
    lx.head = DrlLexer{DrdTemplate{kDrdClassLexer, kDrlTemplateTheme, nullptr}, kOps};
    lx.pref = -1;
    lx.policy = -1;
    lx.mode = kDrlModeUnset;
  });
}

int drltbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  DrltLexer* lx = theme(lexer);
  // A rebind with the same policy only swaps the filter. Any other policy answers 1 and keeps the
  // buffers.
  if (lx->policy != -1) {
    if (lx->policy != policy) return 1;
    lx->filter = static_cast<DrlFilter*>(filter);
    return 0;
  }
  KernelHandle* kh = lx->kh;
  lx->tokens = static_cast<DrlToken*>(drumalloc(kh, kh->heaps, lx->heap, kDrltTokens, sizeof(DrlToken), DRUM_HERE));
  lx->text = static_cast<char*>(drumalloc(kh, kh->heaps, lx->heap, 1, kDrltTextSize, DRUM_HERE));
  // If either allocation fails, both are freed and policy stays -1, so a later bind tries again
  // from scratch.
  if (lx->tokens == nullptr || lx->text == nullptr) {
    if (lx->tokens != nullptr) drumfree(kh, kh->heaps, lx->heap, &lx->tokens);
    if (lx->text != nullptr) drumfree(kh, kh->heaps, lx->heap, &lx->text);
    return 1;
  }
  lx->policy = policy;
  lx->pref = pref;
  lx->filter = static_cast<DrlFilter*>(filter);
  lx->text_size = kDrltTextSize;
  lx->token_size = kDrltTokens;
  lx->used = 0;
  return 0;
}

int drltmode(DrlLexer* lexer, int mode) {
  DrltLexer* lx = theme(lexer);
  // Setting a mode drops any earlier query and turns expansion back on, so drltquery must come
  // after drltmode.
  if (mode != kDrlModeIndex && mode != kDrlModeQuery) return state_error(lx, __LINE__, mode);
  lx->mode = mode;
  lx->query = nullptr;
  lx->expand = 1;
  return 0;
}

int drltsrc(DrlLexer* lexer, std::int32_t* count) {
  DrltLexer* lx = theme(lexer);
  if (lx->filter == nullptr) return state_error(lx, __LINE__, lx->mode);
  return lx->filter->count(lx->filter, count);
}

int drltstart(DrlLexer* lexer, std::int32_t* opcode, char** key) {
  DrltLexer* lx = theme(lexer);
  if (lx->mode != kDrlModeIndex || lx->filter == nullptr) return state_error(lx, __LINE__, lx->mode);
  if (key == nullptr) return 1;
  // The filter writes the key into lx->key; *key then points there and is overwritten by the next
  // call.
  const int rc = lx->filter->next(lx->filter, opcode, lx->key);
  *key = lx->key;
  // Codes 0 and 2 from the filter pass through unchanged; any other code becomes 1.
  return rc == 0 || rc == 2 ? rc : 1;
}

int drltquery(DrlLexer* lexer, const char* text, std::uint8_t expand) {
  DrltLexer* lx = theme(lexer);
  if (lx->mode != kDrlModeQuery) return state_error(lx, __LINE__, lx->mode);
  lx->query = text;
  lx->expand = static_cast<std::int8_t>(expand);
  return 0;
}

int drltread(void* source, char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* src = static_cast<DrltSource*>(source);
  std::uint32_t n = 0;
  while (n < size) {
    std::int32_t got = 0;
    // Each read asks for at most 32,767 bytes. For size 40,000 the loop asks for 32,767 and then
    // 7,233, stopping early on an error or an empty read.
    const std::int32_t ask = static_cast<std::int32_t>(std::min<std::uint32_t>(size - n, 32767));
    if (src->filter->read(src->filter, buffer + n, ask, &got) != 0 || got <= 0) break;
    n += static_cast<std::uint32_t>(std::min(got, ask));
  }
  *count = n;
  // 1 only when the buffer is filled exactly; a short count with 0 tells the analysis the text has
  // ended.
  return n == size ? 1 : 0;
}

void drltparas(void*, const std::uint32_t*, const std::uint32_t*, std::uint32_t) {}

int drlttkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count) {
  DrltLexer* lx = theme(lexer);
  KernelHandle* kh = lx->kh;
  // The lock is held for the whole batch, so the analysis, the refreshes and the releases never
  // interleave with another lexer.
  std::lock_guard<std::mutex> hold(drxflock());
  *tokens = lx->tokens;
  *count = 0;
  // The token pointer is handed out and the text space emptied even on the failure paths, so the
  // previous batch's texts stop counting.
  lx->used = 0;
  auto* s = static_cast<AtiSession*>(kh->ling_session);
  if (s == nullptr || s->settings == nullptr || s->settings->atits == nullptr || lx->tokens == nullptr ||
      (lx->mode != kDrlModeIndex && lx->mode != kDrlModeQuery)) {
    fail_message(kh);
    return 1;
  }
  const bool index = lx->mode == kDrlModeIndex;
  std::uint32_t limit = index ? kDrltIndexLimit : kDrltQueryLimit;
  // A positive max only lowers the limit: in index mode max 10 gives 10, while max 50 keeps 32.
  if (max > 0 && static_cast<std::uint32_t>(max) < limit) limit = static_cast<std::uint32_t>(max);
  // Called after every analysis, successful or not, before the batch returns or retries.
  auto refresh = [&] { ataRefresh(s, s->settings); };

  // Query mode without expansion: the query text is the one theme.
  if (!index && lx->expand == 0) {
    Batch b{lx};
    b.number = 1;
    b.add(lx->query != nullptr ? lx->query : "", 255);
    b.total = 255;
    b.end();
    *count = static_cast<int>(b.count);
    // Expansion goes back on, so the next batch expands unless drltquery turns it off again.
    lx->expand = 1;
    return 2;
  }

  // When no entry passes, the filters are dropped one at a time: variant first, then related, then
  // required.
  bool variant = true, related = true, required = true;  // query filters, turned off in this order
  for (;;) {
    AtaHandle* h = nullptr;
    int gen = 0;
    if (index) {
      DrltSource src{kh, lx->filter};
      if (atstDoc(s, &src, 0, 8192, drltread, drltparas, 1024, 1024) != kAtaDone) {
        refresh();
        return 1;
      }
      gen = ataQGen(s, &h, 0, 0, limit);
    } else {
      atits* t = s->settings->atits;
      // The thresholds and the theme control word are changed only for this analysis and are
      // restored on both of its exit paths.
      const std::int32_t doc_min = t->DocMin_atits, par_min = t->ParMin_atits;
      const std::uint32_t thmctr = s->settings->thmctr_atis;
      auto restore = [&] {
        t->DocMin_atits = doc_min;
        t->ParMin_atits = par_min;
        s->settings->thmctr_atis = thmctr;
      };
      t->DocMin_atits = t->ParMin_atits = 0;
      s->settings->thmctr_atis |= atist_NOPND;
      const char* q = lx->query != nullptr ? lx->query : "";
      const std::size_t len = std::strlen(q);
      // The analysis changes its text in place: a copy of the caller's,
      // with room for the replacement a rule may write.
      std::vector<char> copy(std::max<std::size_t>(len + 1, 16), '\0');
      std::memcpy(copy.data(), q, len);
      if (ataText(s, copy.data(), static_cast<std::uint32_t>(len)) != kAtaDone) {
        restore();
        refresh();
        return 1;
      }
      ataText(s, nullptr, 0);
      gen = ataEGen(s, &h, 0, 0, limit);
      restore();
    }
    const char* generator = index ? "ataQGen" : "ataEGen";
    // No themes is not a failure: the batch is just the end token and the call returns 2.
    if (gen == kAtaNothing) {
      refresh();
      Batch b{lx};
      b.end();
      *count = static_cast<int>(b.count);
      return 2;
    }
    // Prints the failure message, refreshes the session and releases the list if there is one; the
    // batch then answers 1.
    auto give_up = [&](AtaHandle** list) {
      fail_message(kh);
      refresh();
      if (list != nullptr && *list != nullptr) ataRelease(list);
      return 1;
    };
    if (gen == kAtaNoMemory) {
      druepush(kh, 0, kDrgNoMemory, plat::kKindError, {plat::arg_text("drlttkn"), plat::arg_int(2)});
      return give_up(&h);
    }
    if (gen != kAtaDone) {
      unexpected(kh, __LINE__, generator, gen);
      return give_up(&h);
    }

    Batch b{lx};
    char texts[kPortion][kAtathmText];
    std::uint32_t levels[kPortion], shares[kPortion], flags[kPortion];
    for (int rc = kAtaMore; rc == kAtaMore;) {
      std::uint32_t total = 0, got = 0;
      rc = ataTGet(h, kPortion, &total, texts, levels, shares, flags, &got);
      if (rc == kAtaNothing) {
        druepushint(kh, 0, kDrxErrNoHandle, plat::kKindError, kSrc, __LINE__);
        return give_up(&h);
      }
      if (rc != kAtaDone && rc != kAtaMore) {
        unexpected(kh, __LINE__, "ataTGet", rc);
        return give_up(&h);
      }
      for (std::uint32_t k = 0; k < got; ++k) {
        if (index) {
          // In index mode a level-1 entry starts the next theme number and deeper entries share
          // it: levels 1, 2, 1 give numbers 1, 1, 2. Only level-1 shares add to the total.
          const bool first = levels[k] == 1;
          const std::uint32_t before = b.number;
          if (first) ++b.number;
          if (b.add(texts[k], shares[k])) {
            if (first) b.total += shares[k];
          } else if (first) {
            // When a level-1 entry does not fit, the number is put back, so the next entry reuses
            // it.
            b.number = before;
          }
          continue;
        }
        // With a filter on, an entry is skipped if it lacks the required flag or carries the
        // variant or related flag. Each entry that passes gets its own theme number.
        if ((required && (flags[k] & kDrltRequired) == 0) || (variant && (flags[k] & kDrltVariant) != 0) ||
            (related && (flags[k] & kDrltRelated) != 0))
          continue;
        ++b.number;
        if (b.add(texts[k], shares[k]))
          b.total += shares[k];
        else
          --b.number;
      }
    }
    // The query is only retried while a filter is still on; once all three are off, an empty
    // result ends as a normal batch.
    if (!index && b.count == 0 && (variant || related || required)) {
      // Nothing passed the filters: the next filter goes and the query is
      // analysed again from a fresh session.
      if (variant)
        variant = false;
      else if (related)
        related = false;
      else
        required = false;
      ataRelease(&h);
      refresh();
      continue;
    }
    // The end token is written before the release, so a failed release answers 1 with the tokens
    // built but *count left at 0.
    b.end();
    refresh();
    const int released = ataRelease(&h);
    if (released != kAtaDone) {
      if (released == kAtaNothing)
        druepushint(kh, 0, kDrxErrNoHandle, plat::kKindError, kSrc, __LINE__);
      else if (released == kAtaNoRelease)
        druepushint(kh, 0, kDrxErrNoRelease, plat::kKindError, kSrc, __LINE__);
      else
        unexpected(kh, __LINE__, "ataRelease", released);
      fail_message(kh);
      return 1;
    }
    *count = static_cast<int>(b.count);
    return 2;
  }
}

int drltnop(DrlLexer*, int) { return 0; }

int drltfree(void* lexer) {
  DrltLexer* lx = theme(lexer);
  KernelHandle* kh = lx->kh;
  plat::Heap* heap = lx->heap;
  if (lx->tokens != nullptr) drumfree(kh, kh->heaps, heap, &lx->tokens);
  if (lx->text != nullptr) drumfree(kh, kh->heaps, heap, &lx->text);
  // kh and heap were read beforehand because the object itself is freed last, after its two
  // buffers.
  drumfree(kh, kh->heaps, heap, &lx);
  return 0;
}

// Registers drltcreate as row 4 of the lexer class; any nonzero result from the registry becomes
// 1.
int drxregister() { return drdobjreg(kDrdClassLexer, kDrltFactoryRow, DrdMake{drltcreate}) != 0 ? 1 : 0; }

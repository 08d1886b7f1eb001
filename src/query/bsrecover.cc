// Error recovery of the parse engine (used only when a grammar switches it
// on; the query grammar does not).
//
// After a syntax error the engine is in error mode: the stack keeps its
// states but no tokens, and reductions are plain (no semantic actions).
// Recovery tries, in order: inserting one acceptable terminal, pushing the
// goto of a nonterminal, deleting a token, replacing the offending token,
// and finally popping one entry and inserting again.  Each candidate is
// tested by a trial parse of up to three tokens on a copy of the stack,
// after which the copy is put back and the tokens fetched for the test are
// given back to the source (newest first).
#include <cstring>
#include <vector>

#include "query/bs.h"
#include "query/bs_internal.h"

namespace bs {

namespace {

int terminal_of(const Engine* e, const Token* k) {
  if (k->code < 0 || k->code >= 300) return kTermError;
  return e->t.g->translation[k->code];
}

Token made_token(const Engine* e, int t) {
  Token k{};
  k.code = e->t.g->reverse[t];
  k.file = "stdin";
  k.six = 6;
  k.refs = 1;
  return k;
}

Token* fetch_plain(Engine* e) {
  Token* k = e->ops->token(e->user, kNextToken);
  if (k == nullptr) internal_failure(e);
  k->refs = 1;
  return k;
}

// Tests `k` followed by up to two more tokens on a copy of the stack: true
// when all of them shift or the input is accepted.
bool test(Engine* e, Token* k) {
  const int top = e->top;
  auto* copy = static_cast<Entry*>(mem_alloc(e, sizeof(Entry) * (top + 1)));
  std::memcpy(copy, e->stack, sizeof(Entry) * (top + 1));
  e->state = kRunning;
  bool ok = false;
  int fetched = 0;
  bsstep(e, k);
  if (e->state == kAccepted) {
    ok = true;
  } else if (e->state == kRunning) {
    ok = true;
    for (int n = 0; n < 2; ++n) {
      Token* m = fetch_plain(e);
      ++fetched;
      bsstep(e, m);
      if (e->state == kAccepted) break;
      if (e->state != kRunning) {
        ok = false;
        break;
      }
    }
  }
  std::memcpy(e->stack, copy, sizeof(Entry) * (top + 1));
  e->top = top;
  e->state = kRunning;
  mem_free(e, copy);
  while (fetched-- > 0) e->ops->token(e->user, kGiveBack);
  return ok;
}

}  // namespace

// The terminals acceptable in the current state (2 to T: neither end of
// file nor end$ is ever inserted), also marked in the grammar's bitmap when
// it is large enough.
std::vector<int> bsacceptable(Engine* e) {
  std::vector<int> out;
  const int words = e->t.acceptable != nullptr ? e->t.acceptable_words : 0;
  for (int w = 0; w < words; ++w) e->t.acceptable[w] = 0;
  // The trials run as in a live parse: a parse that has just failed would
  // stop each trial at its first reduction.
  const std::uint8_t state = e->state;
  e->state = kRunning;
  for (int t = 2; t <= e->t.g->terminals; ++t) {
    if (bstrial(e, t) == 4) continue;
    out.push_back(t);
    if (t / 32 < words) e->t.acceptable[t / 32] |= 1u << (t % 32);
  }
  e->state = state;
  return out;
}

bool bsrecover(Engine* e, Token* k) {
  trace_event(e, kTraceRecovery, nullptr, e->stack[e->top].state);
  e->state = kRunning;
  const int kt = terminal_of(e, k);

  // 1. What could have come instead of k.
  std::vector<int> list = bsacceptable(e);
  if (!list.empty()) {
    std::vector<int> args{kt};
    args.insert(args.end(), list.begin(), list.end());
    bserror(e, kReportAcceptable, k, args.data(), static_cast<int>(args.size()));
  }
  e->ops->token(e->user, kGiveBack);

  // 2. Insert one acceptable terminal before k.
  for (int t : list) {
    Token ins = made_token(e, t);
    if (test(e, &ins)) {
      bsstep(e, &ins);
      int args[2] = {t, kt};
      bserror(e, kReportInserted, k, args, 2);
      return e->state != kError;
    }
  }

  // 3. Push the goto of a nonterminal, then the next token n.
  Token* n = fetch_plain(e);
  const GrammarTables* g = e->t.g;
  for (int a = 1; a < g->nonterminals; ++a) {
    int s = e->stack[e->top].state;
    int i = g->goto_bases[a] + s;
    if (i < 0 || i > g->last_packed || g->check[i] != s) continue;
    bspush(e, g->packed[i], a, nullptr, nullptr);
    if (test(e, n)) {
      bsstep(e, n);
      bsdrop(e, n);
      return e->state != kError;
    }
    --e->top;
  }

  // 4. Delete n: go on with the token after it.
  Token* m = fetch_plain(e);
  if (test(e, m)) {
    bsstep(e, m);
    int nt = terminal_of(e, n);
    bserror(e, kReportDeleted, n, &nt, 1);
    bsdrop(e, n);
    bsdrop(e, m);
    return e->state != kError;
  }

  // 5. Replace the offending token by an acceptable terminal.
  e->ops->token(e->user, kGiveBack);
  for (int t : list) {
    Token rep = made_token(e, t);
    if (test(e, &rep)) {
      bsstep(e, &rep);
      int args[2] = {t, kt};
      bserror(e, kReportReplaced, k, args, 2);
      bsdrop(e, n);
      return e->state != kError;
    }
  }

  // 6. Pop one entry and try the insertions again, without a report.
  e->ops->token(e->user, kGiveBack);
  if (e->top > 0) --e->top;
  for (int t : bsacceptable(e)) {
    Token ins = made_token(e, t);
    if (test(e, &ins)) {
      bsstep(e, &ins);
      return e->state != kError;
    }
  }

  // 7. Nothing worked.
  e->state = kError;
  return false;
}

}  // namespace bs

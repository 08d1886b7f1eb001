// The parse engine's core: table lookups, the stack, trial and replay, the
// parse loop, reference-counted tokens, and the engine's memory and
// internal failures.  Reports, trace messages and error recovery live in
// bsreport.cc and bsrecover.cc.
#include "query/bs.h"

#include <cstring>
#include <new>

#include "platform/core/errors.h"
#include "platform/core/heap.h"
#include "platform/core/root.h"
#include "query/bs_internal.h"

namespace bs {

namespace {

constexpr int kFirstCapacity = 150;      // entries made by the first growth
constexpr int kCapacityLimit = 1 << 22;  // far beyond any query; guards the size sums

// The three arrays grow together: the stack, the saved-copy list and the
// action list each hold `capacity` entries.
void grow(Engine* e) {
  int next = e->capacity == 0 ? kFirstCapacity : 2 * e->capacity;
  if (next > kCapacityLimit) internal_failure(e);
  auto* stack = static_cast<Entry*>(mem_resize(e, e->stack, sizeof(Entry) * next));
  e->stack = stack;
  auto* saved = static_cast<Entry*>(mem_resize(e, e->saved_list, sizeof(Entry) * next));
  e->saved_list = saved;
  auto* actions = static_cast<Action*>(mem_resize(e, e->actions, sizeof(Action) * next));
  e->actions = actions;
  e->capacity = next;
}

int translate(const Engine* e, int code) {
  if (code < 0 || code >= 300) return kTermError;  // no code of the table
  return e->t.g->translation[code];
}

// True when the entry on top is in a state without explicit actions and
// with a default reduction; *rule is that rule and *accept tells whether it
// reduces to the start symbol.
bool default_only(const Engine* e, int* rule, bool* accept) {
  const GrammarTables* g = e->t.g;
  int s = e->stack[e->top].state;
  if (g->action_bases[s] != kNoActions) return false;
  int r = g->default_reductions[s];
  if (r <= 0) return false;
  *rule = r;
  *accept = g->rule_lhs[r] == e->t.start_symbol;
  return true;
}

// A real reduction: the grammar's action routine, or the plain reduction
// in error mode.
void reduce_for_real(Engine* e, int rule, Token* k) {
  trace_event(e, kTraceReduce, e->t.g->rule_texts[rule], -1);
  if (e->error_mode)
    bsreduce(e, rule);
  else
    e->t.action(e, rule, k);
}

Token* fetch(Engine* e) {
  Token* k = e->ops->token(e->user, kNextToken);
  if (k == nullptr) internal_failure(e);
  k->refs = 1;
  if (e->t.trace) trace_event(e, kTraceRead, e->t.g->terminal_names[translate(e, k->code)], -1);
  return k;
}

}  // namespace

// --- memory and failures -------------------------------------------------

[[noreturn]] void internal_failure(Engine* e) {
  e->internal = -1;
  if (e->errors == nullptr) throw plat::ErrorUnwind{};
  e->errors->push_and_unwind(e->facility, kInternalFailure, plat::kKindError);
}

void* mem_alloc(Engine* e, std::size_t size) {
  void* p;
  if (e->ops != nullptr && e->ops->allocate != nullptr) {
    p = e->ops->allocate(e->user, size);
  } else {
    plat::HeapManager& hm = e->root->heaps();
    p = hm.allocate_zeroed(hm.top(), 1, size, "bs", __LINE__);
  }
  if (p == nullptr) internal_failure(e);
  return p;
}

void* mem_resize(Engine* e, void* block, std::size_t size) {
  void* p;
  if (e->ops != nullptr && e->ops->reallocate != nullptr) {
    p = e->ops->reallocate(e->user, block, size);
  } else {
    plat::HeapManager& hm = e->root->heaps();
    p = hm.resize(hm.top(), block, size, "bs", __LINE__);
  }
  if (p == nullptr) internal_failure(e);
  return p;
}

void mem_free(Engine* e, void* block) {
  if (block == nullptr) return;
  if (e->ops != nullptr && e->ops->release != nullptr) {
    e->ops->release(e->user, block);
  } else {
    plat::HeapManager& hm = e->root->heaps();
    hm.free(hm.top(), block);
  }
}

Engine* bscreate(plat::Root* root, const Operations* ops, void* user) {
  void* p;
  if (ops != nullptr && ops->allocate != nullptr) {
    p = ops->allocate(user, sizeof(Engine));
  } else {
    plat::HeapManager& hm = root->heaps();
    p = hm.allocate_zeroed(hm.top(), 1, sizeof(Engine), "bs", __LINE__);
  }
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(Engine));
  auto* e = new (p) Engine{};
  e->root = root;
  e->ops = ops;  // for freeing the record; bssetup installs them for real
  e->user = user;
  e->top = -1;
  e->record_owned = 1;
  return e;
}

// --- set-up ----------------------------------------------------------------

void bssetup(Engine* e, const Operations* ops) {
  // A refused record is not installed, so the engine can still free itself
  // with the allocator it was made with.
  if (ops == nullptr || ops->report == nullptr) internal_failure(e);
  int given = (ops->allocate != nullptr) + (ops->reallocate != nullptr) + (ops->release != nullptr);
  if (given != 0 && given != 3) internal_failure(e);  // 110: no report object is made for it
  e->ops = ops;
  if (ops->token == nullptr) {
    bserror(e, kReportNoSource, nullptr, nullptr, 0);
    internal_failure(e);
  }
  if (e->t.trace && ops->trace == nullptr) internal_failure(e);  // 107, likewise
  if (e->t.value_size < 1 || e->t.value_size > kMaxValueSize || e->t.g == nullptr || e->t.action == nullptr)
    internal_failure(e);
}

// --- lookups -------------------------------------------------------------

void bsaction(const Engine* e, int state, int terminal, Action* out) {
  const GrammarTables* g = e->t.g;
  int base = g->action_bases[state];
  if (base != kNoActions) {
    int i = base + terminal;
    if (i >= 0 && i <= g->last_packed && g->check[i] == terminal) {
      int v = g->packed[i];
      if (v > 0) {
        *out = Action{kActShift, static_cast<std::int16_t>(v)};
      } else {
        *out = Action{kActReduce, static_cast<std::int16_t>(-v)};
      }
      return;
    }
  }
  int d = g->default_reductions[state];
  *out = d > 0 ? Action{kActReduce, static_cast<std::int16_t>(d)} : Action{kActError, 0};
}

int bsgoto(const Engine* e, int state, int nonterminal) {
  const GrammarTables* g = e->t.g;
  int i = g->goto_bases[nonterminal] + state;
  if (i >= 0 && i <= g->last_packed && g->check[i] == state) return g->packed[i];
  return g->default_gotos[nonterminal];
}

// --- stack -----------------------------------------------------------------

void bspush(Engine* e, int state, int symbol, const void* value, Token* token) {
  int idx = e->top + 1;
  if (idx >= e->capacity) grow(e);
  Entry& n = e->stack[idx];
  if (e->trial && idx <= e->mark) {
    // The trial is about to overwrite an entry of the live stack: keep the
    // original once, to be put back when the trial ends.
    if (!n.saved) {
      Entry& copy = e->saved_list[e->saved_count++];
      copy = n;
      copy.home = idx;
      n.saved = 1;
    }
  } else {
    n.saved = 0;
  }
  e->top = idx;
  n.state = static_cast<std::int16_t>(state);
  n.symbol = static_cast<std::int16_t>(symbol);
  n.token = e->error_mode ? nullptr : token;
  std::memset(n.value, 0, sizeof n.value);
  if (value != nullptr) std::memcpy(n.value, value, e->t.value_size);
  n.home = 0;
}

void bsreduce(Engine* e, int rule) {
  const GrammarTables* g = e->t.g;
  int len = g->rule_lengths[rule];
  if (e->top < len) {
    e->state = kError;
    return;
  }
  if (e->state != kRunning) return;
  e->top -= len;
  int lhs = g->rule_lhs[rule];
  bspush(e, bsgoto(e, e->stack[e->top].state, lhs), lhs, nullptr, nullptr);
}

const void* bsrhs(const Engine* e, int rule, int k) {
  int len = e->t.g->rule_lengths[rule];
  int idx = e->top - len + k;
  if (k < 1 || k > len || idx < 1) return nullptr;
  return e->stack[idx].value;
}

void bsreplace(Engine* e, int rule, const void* value) {
  const GrammarTables* g = e->t.g;
  int len = g->rule_lengths[rule];
  if (e->top < len) {
    e->state = kError;
    return;
  }
  Token* keep;
  if (len == 0) {
    keep = e->stack[e->top].token;
    if (keep != nullptr) ++keep->refs;
  } else {
    int first = e->top - len + 1;
    keep = e->stack[first].token;
    e->stack[first].token = nullptr;
    for (int i = first + 1; i <= e->top; ++i) {
      Token* k = e->stack[i].token;
      e->stack[i].token = nullptr;
      bsdrop(e, k);
    }
  }
  e->top -= len;
  int lhs = g->rule_lhs[rule];
  int to = bsgoto(e, e->stack[e->top].state, lhs);
  bspush(e, to, lhs, value, keep);
}

void bsdrop(Engine* e, Token* k) {
  if (k == nullptr) return;
  if (--k->refs <= 0) {
    k->refs = 0;
    e->ops->token(e->user, kTokenDone);
  }
}

// --- trial and step --------------------------------------------------------

int bstrial(Engine* e, int t) {
  e->action_count = 0;
  const int top = e->top, saved = e->saved_count, mark = e->mark;
  const std::uint8_t state = e->state, trial = e->trial;
  e->mark = e->top;
  e->trial = 1;
  int result = 4;
  for (;;) {
    if (e->action_count >= e->capacity) grow(e);
    Action a;
    bsaction(e, e->stack[e->top].state, t, &a);
    if (a.type == kActReduce && e->t.g->rule_lhs[a.number] == e->t.start_symbol) a.type = kActAccept;
    e->actions[e->action_count++] = a;
    if (a.type == kActError) break;
    if (a.type == kActShift || a.type == kActAccept) {
      result = 1;
      break;
    }
    bsreduce(e, a.number);
    if (e->state == kError) break;
  }
  // Put back what the trial overwrote, newest copy first.
  for (int i = e->saved_count - 1; i >= saved; --i) {
    Entry copy = e->saved_list[i];
    int home = copy.home;
    copy.home = 0;
    e->stack[home] = copy;
  }
  e->top = top;
  e->saved_count = saved;
  e->state = state;
  e->trial = trial;
  e->mark = mark;
  if (result == 4 && e->t.trace) trace_event(e, kTraceError, nullptr, -1);
  return result;
}

void bsstep(Engine* e, Token* k) {
  if (bstrial(e, translate(e, k->code)) != 1) {
    if (e->ops->substitute == nullptr || !e->ops->substitute(e->user, k->code)) {
      e->state = kError;
      return;
    }
    k->code = static_cast<std::int16_t>(e->t.substitute_code);
    trace_event(e, kTraceSubstituted, nullptr, e->stack[e->top].state);
    if (bstrial(e, translate(e, k->code)) != 1) {
      e->state = kError;
      return;
    }
  }
  // Replay the collected actions for real.  The list is copied first: a
  // semantic action may not touch it, but a growth of the arrays moves it.
  const int count = e->action_count;
  for (int i = 0; i < count; ++i) {
    Action a = e->actions[i];
    if (a.type == kActReduce) {
      reduce_for_real(e, a.number, k);
      if (e->state == kError) return;
    } else if (a.type == kActAccept) {
      trace_event(e, kTraceAccept, nullptr, -1);
      e->state = kAccepted;
      return;
    } else if (a.type == kActShift) {
      bspush(e, a.number, k->code, &k->value, k);
      trace_event(e, kTraceShift, e->t.g->terminal_names[translate(e, k->code)], a.number);
      int rule;
      bool accept;
      while (default_only(e, &rule, &accept)) {
        if (accept) {
          trace_event(e, kTraceAccept, nullptr, -1);
          e->state = kAccepted;
          return;
        }
        reduce_for_real(e, rule, k);
        if (e->state == kError) return;
      }
      return;
    }
  }
}

// --- the parse -------------------------------------------------------------

void bsparse(Engine* e, void* user, int* failed, int one_token, void* result, std::size_t result_size) {
  e->user = user;
  e->top = -1;
  if (e->capacity < kFirstCapacity) grow(e);
  e->error_mode = 0;
  e->saved_count = 0;
  e->trial = 0;
  e->state = kRunning;
  bspush(e, 0, 0, nullptr, nullptr);
  *failed = 0;

  Token* k = fetch(e);
  for (;;) {
    bsstep(e, k);
    if (e->state == kRunning) {
      if (one_token) {
        bsdrop(e, k);
        *failed = e->error_mode;
        break;
      }
      if (e->error_mode) bsdrop(e, k);
      k = fetch(e);
      continue;
    }
    if (e->state == kAccepted) {
      *failed = e->error_mode;
      // The accepted value is the one below the end-of-text entry.
      if (result != nullptr && result_size > 0) {
        int idx = e->top > 0 ? e->top - 1 : e->top;
        std::size_t n = result_size < sizeof e->stack[idx].value ? result_size : sizeof e->stack[idx].value;
        std::memcpy(result, e->stack[idx].value, n);
      }
      if (e->error_mode) {
        bsdrop(e, k);
        e->stack[e->top].token = nullptr;
      }
      break;
    }
    // A syntax error.
    if (!e->error_mode) {
      for (int i = e->top; i >= 0; --i) {
        Token* held = e->stack[i].token;
        e->stack[i].token = nullptr;
        bsdrop(e, held);
      }
      e->error_mode = 1;
    }
    if (!e->t.recovery || !bsrecover(e, k)) {
      int terminal = translate(e, k->code);
      bserror(e, kReportSyntax, k, &terminal, 1);
      bsdrop(e, k);  // nothing holds the offending token any more
      *failed = 1;
      break;
    }
    if (e->state == kAccepted) {
      *failed = 1;
      break;
    }
    e->state = kRunning;
    k = fetch(e);
  }
  e->state = kEnded;
}

// --- the end ---------------------------------------------------------------

void free_record(Engine* e) {
  if (e->errors != nullptr && e->facility != nullptr) e->errors->release_facility(e->facility);
  e->facility = nullptr;
  if (e->record_owned) mem_free(e, e);
}

void bsdestroy(Engine* e) {
  if (e == nullptr) return;
  if (e->stack != nullptr && e->ops != nullptr && e->ops->token != nullptr) {
    for (int i = e->top; i >= 0; --i) {
      Token* held = e->stack[i].token;
      e->stack[i].token = nullptr;
      bsdrop(e, held);
    }
  }
  mem_free(e, e->stack);
  mem_free(e, e->saved_list);
  mem_free(e, e->actions);
  e->stack = e->saved_list = nullptr;
  e->actions = nullptr;
  e->capacity = 0;
  e->top = -1;
  e->state = kEnded;
  if (!e->bitmap_freed) {
    mem_free(e, e->t.acceptable);
    e->t.acceptable = nullptr;
    e->bitmap_freed = 1;
  }
  if (e->reports > 0) return;  // the last bsrelease finishes the job
  free_record(e);
}

}  // namespace bs

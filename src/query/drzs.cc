// The statement rewrite's scan (see drzs.h): one pass over the statement
// with the SQL scanner writes the first form of the output (predicates
// replaced by score comparisons, SCORE and HANDLE by markers, base tables
// still in place) and records the query blocks, FROM entries, predicates,
// HANDLE calls, ROWID items and bind variables that the completion
// (drzp.cc) needs.
//
// Output.  Every token is written as the statement wrote it, followed by
// one blank; a string literal is re-quoted.  Comments found between tokens
// are written before the next thing the scan writes.  Every "%" written
// from the statement (in literals, quoted names and comments) is doubled,
// so that a single "%" in the first form always starts a marker:
//
//   %S012:000.10   '%', kind (S score, H handle), marker length (3 digits),
//                  ':', query block (3 digits), '.', label or handle id
//
// The marker is written without a blank, so the next token follows it
// directly; the completion halves every "%%" and replaces the markers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "index/drep.h"
#include "kernel/drue.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"
#include "platform/core/number.h"
#include "platform/nls/lang.h"
#include "query/drepq.h"
#include "query/drr.h"
#include "query/drzs_internal.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drz\\drzs";

constexpr int kMaxSelects = 50;  // the 50th SELECT of a pass fails
constexpr std::int32_t kMaxLabel = 1000;

// Database messages the pass raises.
constexpr int kDbBadTable = 903;
constexpr int kDbAmbiguous = 918;
constexpr int kDbNoFrom = 923;
constexpr int kDbBadColumn = 1747;

// The error pushed for the clause state a failure happened in.
constexpr int kClauseErrors[] = {kDrzsErrStatement, kDrzsErrSelectList, kDrzsErrFrom,  kDrzsErrWhere,
                                 kDrzsErrBind,      kDrzsErrOrder,      kDrzsErrGroup, kDrzsErrContains,
                                 kDrzsErrScore,     kDrzsErrHandle};

[[noreturn]] void raise(KernelHandle* kh, int number) { drzgtraise(kh, number); }

// One comment between tokens, waiting to be written.
struct Comment {
  std::size_t start;  // offset in the statement
  std::size_t end;    // just after it
  bool line;          // a "--" comment (written with a new line after it)
};

// The state of one pass.
struct Pass {
  DrzgtScanner* s = nullptr;        // the pass's scanner (closed at the end)
  DrzsBlock* block = nullptr;       // the current query block
  int clause = kDrzsStatement;      // clause state
  int depth = 0;                    // parenthesis depth
  int next_block = 0;               // number of the next SELECT
  int conids = 0;                   // CONID of the next CONTAINS
  int handles = 0;                  // id of the next HANDLE
  int bind_count = 0;               // position of the last bind variable
  int selects = 0;                  // SELECT keywords seen
  bool rowid_off = false;           // ROWID tracking switched off
  DrzsBlock* from_open = nullptr;   // block whose FROM list a subquery entry left open
  int from_depth = 0;               // parenthesis depth of that FROM list
  std::unique_ptr<DrzsRowid> item;  // the select item being read
  bool simple = false;              // the select list is still a plain list of names
  int run = 0;                      // names in a row
  std::size_t harvested = 0;        // statement offset up to which comments were collected
  std::size_t operator_end = 0;     // statement offset after the last operator character written
  std::size_t operator_out = 0;     // output length after it and its blank
  std::vector<Comment> comments;    // comments to write before the next output
};

// ---- Reading -----------------------------------------------------------

std::size_t token_start(const DrzgtScanner* s) { return drzgtoffset(s); }
std::size_t token_end(const DrzgtScanner* s) { return s->cursor.offset(); }

// The next token, a keyword when an identifier spells one.
int next(KernelHandle* kh, DrzgtScanner* s) {
  int code = drzgtnext(kh, s);
  if (code == kDrzgtTokIdent) code = drzgtkeyword(kh, s);
  return code;
}

// The keyword code of the current token (a token read by a scanner routine).
int current(KernelHandle* kh, DrzgtScanner* s) { return s->code == kDrzgtTokIdent ? drzgtkeyword(kh, s) : s->code; }

// Collects the comments of the gaps between the tokens of
// statement[p.harvested, upto), read again with the names scanner.
void harvest(DrzsRecord& rw, Pass& p, std::size_t upto) {
  if (upto <= p.harvested) return;
  KernelHandle* kh = rw.kh;
  const std::size_t base = p.harvested;
  DrzgtScanner* n = rw.names;
  drzgtrestart(n, rw.statement + base, static_cast<int>(rw.statement_len - base));
  std::size_t gap = base;
  for (;;) {
    n->flags |= kDrzgtLongName;  // a link may carry a long quoted name
    const int code = drzgtnext(kh, n);
    const std::size_t start = base + drzgtoffset(n);
    // Between gap and start lie blanks and comments only.
    std::size_t i = gap;
    while (i + 1 < start) {
      const char* t = rw.statement;
      if (t[i] == '/' && t[i + 1] == '*') {
        std::size_t e = i + 2;
        while (e + 1 < start && !(t[e] == '*' && t[e + 1] == '/')) e += langiterr(kh->lang, t + e, start - e);
        e = std::min(e + 2, start);
        p.comments.push_back({i, e, false});
        i = e;
      } else if (t[i] == '-' && t[i + 1] == '-') {
        std::size_t e = i + 2;
        while (e < start && t[e] != '\n') e += langiterr(kh->lang, t + e, start - e);
        p.comments.push_back({i, e, true});
        i = e;
      } else {
        i += langiterr(kh->lang, t + i, start - i);
      }
    }
    if (code == kDrzgtTokEnd || start >= upto) break;
    gap = base + token_end(n);
  }
  p.harvested = upto;
}

// ---- Writing -----------------------------------------------------------

// Appends statement text with every "%" doubled.
void append_doubled(DrzsRecord& rw, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    drzsappend(rw, text.substr(from, i + 1 - from));
    drzsappend(rw, "%");
    from = i + 1;
  }
  drzsappend(rw, text.substr(from));
}

// Writes the comments collected before the current token.
void flush(DrzsRecord& rw, Pass& p) {
  harvest(rw, p, token_start(p.s));
  for (const Comment& c : p.comments) {
    append_doubled(rw, std::string_view(rw.statement + c.start, c.end - c.start));
    drzsappend(rw, c.line ? "\n" : " ");
  }
  p.comments.clear();
}

// The current token as the statement wrote it.
std::string_view written_token(const DrzsRecord& rw, const DrzgtScanner* s) {
  return std::string_view(rw.statement + token_start(s), token_end(s) - token_start(s));
}

// Writes the current token as written and a blank.  An operator character
// that the statement wrote right after another stays joined to it
// (drzsoperator).
void append_token(DrzsRecord& rw, Pass& p) {
  const bool op = drzsoperator(p.s->code);
  if (op && p.operator_end != 0 && token_start(p.s) == p.operator_end && rw.out.len == p.operator_out) {
    --rw.out.len;  // the blank after the first character
  }
  append_doubled(rw, written_token(rw, p.s));
  drzsappend(rw, " ");
  p.operator_end = op ? token_end(p.s) : 0;
  p.operator_out = rw.out.len;
}

// Writes a score or handle marker (no blank after it).
void append_marker(DrzsRecord& rw, char kind, int block, std::int32_t id) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", id);
  char marker[48];
  std::snprintf(marker, sizeof marker, "%%%c%03d:%03d.%s", kind, 10 + n, block, digits);
  drzsappend(rw, marker);
}

// ---- Select-list tracking ----------------------------------------------

bool tracking(const Pass& p) { return p.clause == kDrzsList && p.simple && !p.rowid_off; }

// Ends the open select item: a ROWID item joins its block, any other goes.
void finish_item(KernelHandle* kh, Pass& p) {
  if (!tracking(p) || !p.item) return;
  if (!p.item->column.set) raise(kh, kDrgRaiseDb + kDbBadColumn);
  if (p.item->rowid) p.block->rowids.push_back(std::move(p.item));
  p.item.reset();
}

// A name (identifier or "*") of the select list at output offset `at`.
void track_name(DrzsRecord& rw, Pass& p, std::size_t at) {
  if (++p.run > 2) raise(rw.kh, kDrgRaiseDb + kDbNoFrom);
  if (!tracking(p)) return;
  if (!p.item) p.item = std::make_unique<DrzsRowid>();
  DrzsPart part{true, std::string(p.s->token, p.s->length), std::string(written_token(rw, p.s)), at};
  if (p.item->rowid && p.item->column.set && p.run == 2 && !p.item->alias.set) {
    p.item->alias = std::move(part);
  } else {
    p.item->column = std::move(part);
    p.item->rowid = false;
  }
}

void track_period(KernelHandle* kh, Pass& p) {
  if (!tracking(p) || !p.item) return;
  if (p.item->schema.set) raise(kh, kDrgRaiseDb + kDbBadColumn);
  p.item->schema = std::move(p.item->table);
  p.item->table = std::move(p.item->column);
  p.item->column = DrzsPart{};
}

void track_rowid(DrzsRecord& rw, Pass& p, std::size_t at) {
  KernelHandle* kh = rw.kh;
  if (++p.run > 2 || (p.item && p.item->rowid) || !p.simple || p.clause != kDrzsList) {
    raise(kh, kDrgRaiseDb + kDbBadColumn);
  }
  if (p.rowid_off) return;
  for (const auto& b : rw.blocks) {
    if (b.get() != p.block && b->has_rowid) {
      p.rowid_off = true;
      p.item.reset();
      return;
    }
  }
  if (!p.item) p.item = std::make_unique<DrzsRowid>();
  p.item->column = DrzsPart{true, "ROWID", std::string(written_token(rw, p.s)), at};
  p.item->rowid = true;
  p.block->has_rowid = true;
}

// ---- Predicates ----------------------------------------------------------

// drzslabel: the label of a CONTAINS or SCORE (`value` null: none, 0),
// as the statement wrote it in `written`.  With `unique`, a CONTAINS of the
// block with the same label fails.  A label too large for any integer is
// refused as one of 1000 is (11304), with its text as written.
int drzslabel(KernelHandle* kh, DrzsBlock* block, std::int32_t* label, const plat::Number* value,
              std::string_view written, bool unique) {
  *label = 0;
  if (value != nullptr) {
    if (plat::platnumtest(value) != 1) return druepushint(kh, 0, kDrzsErrInternal, plat::kKindError, kSrc, __LINE__);
    if (plat::platnumtoint(value, label) != 0) {
      const std::string text(written);
      return druepush(kh, 0, kDrzsErrLabelLarge, plat::kKindError, {plat::arg_text(text.c_str())});
    }
  }
  if (static_cast<std::uint32_t>(*label) >= static_cast<std::uint32_t>(kMaxLabel)) {
    return druepush(kh, 0, kDrzsErrLabelLarge, plat::kKindError, {plat::arg_int(*label)});
  }
  if (unique) {
    for (const auto& f : block->froms) {
      for (const auto& c : f->contains) {
        if (c->label == *label) return druepush(kh, 0, kDrzsErrLabelTwice, plat::kKindError, {plat::arg_int(*label)});
      }
    }
  }
  return 0;
}

// drzsbind: the bind variable at ":" or "&" (OUT *bind); the scanner
// stands after its name.  0; 1 when no name follows.
int drzsbind(DrzsRecord& rw, Pass& p, DrzsBind** bind) {
  KernelHandle* kh = rw.kh;
  const int code = drzgtnext(kh, p.s);
  if (code != kDrzgtTokIdent && code != kDrzgtTokNumber) return 1;
  auto b = std::make_unique<DrzsBind>();
  b->name = std::string(written_token(rw, p.s));
  next(kh, p.s);
  b->position = ++p.bind_count;
  *bind = b.get();
  rw.binds.push_back(std::move(b));
  return 0;
}

// Number of text key columns: commas outside multibyte characters, plus 1.
std::int32_t key_count(KernelHandle* kh, const char* key) {
  std::int32_t n = 1;
  const std::size_t len = std::strlen(key);
  for (std::size_t i = 0; i < len;) {
    const std::size_t step = langiterr(kh->lang, key + i, len - i);
    if (step == 1 && key[i] == ',') ++n;
    i += step ? step : 1;
  }
  return n;
}

// Gets a result table for a predicate into name (32 bytes).
void allocate(DrzsRecord& rw, char* name, std::int32_t keys) {
  KernelHandle* kh = rw.kh;
  char got[32] = {};
  if (rw.tables->alloc(kh, rw.tables->user, rw.session, "RESULT", got, keys) != 0) {
    raise(kh, kDrzsErrContains);
  }
  got[31] = '\0';
  std::memcpy(name, got, sizeof got);
  rw.allocated->push_back(got);
}

// drzsreplace: the replacement of one CONTAINS call.
void drzsreplace(DrzsRecord& rw, const DrzsContains& c) {
  if (c.bind != nullptr) {
    drzsappend(rw, ":");
    drzsappend(rw, c.bind->name);
    drzsappend(rw, " IS NOT NULL AND ");
  }
  drzsappend(rw, "SCORE" + std::to_string(c.conid) + " ");
}

// drzscontains: CONTAINS(column, query [, label [, policy name]]).  The
// scanner stands on CONTAINS and is left on the closing ")".
int drzscontains(DrzsRecord& rw, Pass& p) {
  KernelHandle* kh = rw.kh;
  DrzgtScanner* s = p.s;
  auto e = std::make_unique<DrzsContains>();
  struct Column {  // frees the column reference unless the entry keeps it
    KernelHandle* kh;
    DrzsContains* e;
    ~Column() {
      if (e != nullptr) drzgtfreecol(kh, &e->column);
    }
  } guard{kh, e.get()};
  next(kh, s);
  drzgtskip(kh, s, kDrzgtTokOpen);
  drzgtcolumn(kh, s, &e->column, 1);
  drzgtskip(kh, s, kDrzgtTokComma);
  if (s->code == kDrzgtTokString) {
    e->query.assign(s->token, s->length);
    next(kh, s);
  } else if (s->code == kDrzgtTokColon || s->code == kDrzgtTokAmp) {
    const int saved = p.clause;
    p.clause = kDrzsBindVar;
    if (drzsbind(rw, p, &e->bind) != 0) raise(kh, kDrzsErrBind);
    p.clause = saved;
  } else {
    raise(kh, kDrzsErrQueryArg);
  }
  if (current(kh, s) == kDrzgtTokComma) {
    next(kh, s);
    drzgtexpect(kh, s, kDrzgtTokNumber);
    const plat::Number value = s->number;
    const std::string written(written_token(rw, s));
    next(kh, s);
    if (drzslabel(kh, p.block, &e->label, &value, written, true) != 0) return 1;
    if (s->code == kDrzgtTokComma) {
      next(kh, s);
      drzgtexpect(kh, s, kDrzgtTokString);
      if (s->length >= sizeof e->polname) {
        // No policy has so long a name.
        return druepush(kh, 0, kDrzsErrNamedPolicy, plat::kKindError, {plat::arg_text(s->token)});
      }
      std::memcpy(e->polname, s->token, s->length);
      next(kh, s);
    }
  } else if (drzslabel(kh, p.block, &e->label, nullptr, {}, true) != 0) {
    return 1;
  }
  drzgtexpect(kh, s, kDrzgtTokClose);

  if (drzfresolve(kh, rw, p.block, e->column, &e->policy, e->polname[0] ? e->polname : nullptr) != 0) return 1;
  DrzsFrom* from = e->policy.from;
  if (rw.mode == kDrzsOwnTables && !from->contains.empty()) {
    // Own tables joined side by side would pair every hit of one query
    // with every hit of the other; only the shared table scores both.
    const std::string table = drzptabref(rw, from->ref, kDrzpSchema | kDrzpName);
    return druepush(kh, 0, kDrzsErrSharedTable, plat::kKindError, {plat::arg_text(table.c_str())});
  }
  e->block = p.block->number;
  e->conid = p.conids++;
  const std::int32_t keys = key_count(kh, e->policy.key);
  rw.keys_needed = std::max(rw.keys_needed, keys);
  if (rw.mode == kDrzsOwnTables) {
    allocate(rw, e->table, keys);
  } else {
    if (rw.shared[0] == '\0') {
      allocate(rw, rw.shared, rw.keys_needed);
      rw.keys_shared = rw.keys_needed;
    }
    std::memcpy(e->table, rw.shared, sizeof rw.shared);
  }
  drzsreplace(rw, *e);
  guard.e = nullptr;
  from->contains.push_back(std::move(e));
  return 0;
}

// drzsscore: SCORE(label); the scanner is left on ")".
int drzsscore(DrzsRecord& rw, Pass& p) {
  KernelHandle* kh = rw.kh;
  DrzgtScanner* s = p.s;
  next(kh, s);
  drzgtskip(kh, s, kDrzgtTokOpen);
  drzgtexpect(kh, s, kDrzgtTokNumber);
  const plat::Number value = s->number;
  const std::string written(written_token(rw, s));
  next(kh, s);
  std::int32_t label = 0;
  if (drzslabel(kh, p.block, &label, &value, written, false) != 0) return 1;
  drzgtexpect(kh, s, kDrzgtTokClose);
  if (p.block == nullptr) {
    // Outside every SELECT no CONTAINS can carry the label.
    return druepush(kh, 0, kDrzsErrNoLabel, plat::kKindError, {plat::arg_int(label)});
  }
  append_marker(rw, 'S', p.block->number, label);
  return 0;
}

// drzshandle: HANDLE(column); the scanner is left on ")".
int drzshandle(DrzsRecord& rw, Pass& p) {
  KernelHandle* kh = rw.kh;
  DrzgtScanner* s = p.s;
  auto h = std::make_unique<DrzsHandleCall>();
  DrzsHandleCall* call = h.get();
  p.block->handles.push_back(std::move(h));  // drzsfree frees its column on every path
  next(kh, s);
  drzgtskip(kh, s, kDrzgtTokOpen);
  drzgtcolumn(kh, s, &call->column, 1);
  drzgtexpect(kh, s, kDrzgtTokClose);
  call->id = p.handles++;
  append_marker(rw, 'H', p.block->number, call->id);
  return 0;
}

// drzsfromentries: the entries of a FROM list from the current token on;
// the scanner is left on the token after the last entry it read.  The
// list's tokens are read as the scanner gives them, not looked up among the
// non-reserved keywords: a table or owner may be named OWN, KEY or ADMIN
// (CLUSTER is reserved, so the scanner codes it itself).  A subquery entry
// ends the reading at its "(": the pass reads the subquery as a block of
// its own, and the comma after it goes on with the list (drzspass).
void drzsfromentries(DrzsRecord& rw, Pass& p) {
  KernelHandle* kh = rw.kh;
  DrzgtScanner* s = p.s;
  for (;;) {
    auto f = std::make_unique<DrzsFrom>();
    DrzsFrom* entry = f.get();
    p.block->froms.push_back(std::move(f));
    if (s->code == kDrzsTokCluster) {
      flush(rw, p);
      append_token(rw, p);
      drzgtnext(kh, s);
    }
    flush(rw, p);
    drzgttable(kh, s, &entry->ref, kDrgRaiseDb + kDbBadTable);
    if (entry->ref->kind == kDrzgtTabSubquery) {
      p.from_open = p.block;
      p.from_depth = p.depth;
      break;
    }
    entry->start = rw.out.len;
    drzsappend(rw, drzptabref(rw, entry->ref, kDrzpSchema | kDrzpName | kDrzpLink | kDrzpAlias));
    entry->length = rw.out.len - entry->start;
    if (s->code != kDrzgtTokComma) break;
    drzsappend(rw, ",");
    drzgtnext(kh, s);
  }
  drzsappend(rw, " ");
}

// drzsfrom: the FROM list of a select; the scanner stands on FROM and is
// left on the token after the list (or on the "(" of a subquery entry).
void drzsfrom(DrzsRecord& rw, Pass& p) {
  append_token(rw, p);
  drzgtnext(rw.kh, p.s);
  drzsfromentries(rw, p);
}

// ---- The pass --------------------------------------------------------------

void open_block(DrzsRecord& rw, Pass& p) {
  if (p.block != nullptr) p.block->saved = p.clause;
  if (++p.selects >= kMaxSelects) raise(rw.kh, kDrzsErrFailed);
  auto b = std::make_unique<DrzsBlock>();
  b->number = p.next_block++;
  b->depth = p.depth;
  b->outer = p.block;
  p.block = b.get();
  rw.blocks.push_back(std::move(b));
  p.clause = kDrzsList;
  p.simple = true;
  p.item.reset();
}

// Runs one pass; the scanner is closed on success (the caller closes it
// after a raise).
void drzspass(DrzsRecord& rw, Pass& p) {
  KernelHandle* kh = rw.kh;
  p.s = drzgtopen(kh, nullptr, 0, rw.statement, static_cast<int>(rw.statement_len));
  DrzgtScanner* s = p.s;
  int code = next(kh, s);
  while (code != kDrzgtTokEnd) {
    bool advance = true;
    const int handled = code;
    switch (code) {
      case kDrzsTokConnect:
      case kDrzsTokStart: raise(kh, kDrzsErrConnect);
      case kDrzsTokSelect:
        flush(rw, p);
        open_block(rw, p);
        append_token(rw, p);
        break;
      case kDrzgtTokOpen:
        ++p.depth;
        flush(rw, p);
        append_token(rw, p);
        break;
      case kDrzgtTokClose:
        --p.depth;
        while (p.block != nullptr && p.depth < p.block->depth) {
          p.block = p.block->outer;
          p.clause = p.block ? p.block->saved : kDrzsStatement;
        }
        flush(rw, p);
        append_token(rw, p);
        break;
      case kDrzsTokFrom:
        flush(rw, p);
        if (p.clause != kDrzsList) {
          append_token(rw, p);
          break;
        }
        finish_item(kh, p);
        p.clause = kDrzsFromClause;
        drzsfrom(rw, p);
        code = current(kh, s);
        advance = false;
        break;
      case kDrzsTokWhere:
        if (p.clause == kDrzsFromClause) {
          if (!p.rowid_off && p.block->froms.size() >= 2) {
            for (const auto& r : p.block->rowids) {
              if (!r->table.set) raise(kh, kDrgRaiseDb + kDbAmbiguous);
            }
          }
          p.clause = kDrzsWhere;
        }
        flush(rw, p);
        append_token(rw, p);
        break;
      case kDrzsTokGroup:
        p.clause = kDrzsGroup;
        flush(rw, p);
        append_token(rw, p);
        break;
      case kDrzsTokOrder:
        p.clause = kDrzsOrder;
        flush(rw, p);
        append_token(rw, p);
        break;
      case kDrzsTokContains:
      case kDrzsTokScore:
      case kDrzsTokHandle: {
        flush(rw, p);
        const int saved = p.clause;
        if (code == kDrzsTokContains) {
          p.clause = kDrzsContains;
          if (saved != kDrzsWhere) raise(kh, kDrzsErrContainsWhere);
          if (drzscontains(rw, p) != 0) raise(kh, kDrzsErrContains);
        } else if (code == kDrzsTokScore) {
          p.clause = kDrzsScore;
          if (saved == kDrzsFromClause) raise(kh, kDrzsErrScoreFrom);
          if (drzsscore(rw, p) != 0) raise(kh, kDrzsErrScore);
        } else {
          p.clause = kDrzsHandle;
          if (saved != kDrzsList) raise(kh, kDrzsErrHandleList);
          if (drzshandle(rw, p) != 0) raise(kh, kDrzsErrHandle);
        }
        p.clause = saved;
        break;  // the closing ")" is dropped
      }
      case kDrzgtTokColon:
      case kDrzgtTokAmp: {
        flush(rw, p);
        const int saved = p.clause;
        p.clause = kDrzsBindVar;
        DrzsBind* bind = nullptr;
        if (drzsbind(rw, p, &bind) != 0) raise(kh, kDrzsErrBind);
        drzsappend(rw, ":");
        drzsappend(rw, bind->name);
        drzsappend(rw, " ");
        p.clause = saved;
        code = current(kh, s);
        advance = false;
        break;
      }
      case kDrzgtTokString: {
        flush(rw, p);
        std::string quoted(2 * s->length + 3, '\0');
        quoted.resize(drzsquote(kh, quoted.data(), s->token));
        append_doubled(rw, quoted);
        drzsappend(rw, " ");
        break;
      }
      case kDrzgtTokIdent:
      case kDrzgtTokStar:
        flush(rw, p);
        track_name(rw, p, rw.out.len);
        append_token(rw, p);
        break;
      case kDrzsTokRowid:
        flush(rw, p);
        track_rowid(rw, p, rw.out.len);
        append_token(rw, p);
        break;
      case kDrzgtTokPeriod:
        flush(rw, p);
        track_period(kh, p);
        append_token(rw, p);
        break;
      case kDrzgtTokComma:
        flush(rw, p);
        if (p.from_open != nullptr && p.from_open == p.block && p.depth == p.from_depth &&
            p.clause == kDrzsFromClause) {
          // The FROM list goes on after a subquery entry: its next
          // entries are tables of this block like those before it.
          p.from_open = nullptr;
          drzsappend(rw, ",");
          drzgtnext(kh, s);
          drzsfromentries(rw, p);
          code = current(kh, s);
          advance = false;
          break;
        }
        finish_item(kh, p);
        append_token(rw, p);
        break;
      default:
        flush(rw, p);
        append_token(rw, p);
        break;
    }
    // Names in a row, and whether the select list is still plain names.
    if (handled != kDrzgtTokIdent && handled != kDrzgtTokStar && handled != kDrzsTokRowid) p.run = 0;
    if (handled != kDrzgtTokIdent && handled != kDrzgtTokStar && handled != kDrzsTokRowid &&
        handled != kDrzgtTokPeriod && handled != kDrzgtTokComma && handled != kDrzsTokSelect) {
      p.simple = false;
      p.item.reset();  // an item cut short is no item of any select list
    }
    if (advance) code = next(kh, s);
  }
  flush(rw, p);
  drzsappend(rw, std::string_view("", 1));
  if (p.rowid_off) {
    for (const auto& b : rw.blocks) b->rowids.clear();
  }
  drzgtclose(kh, &p.s);
}

// The default result-table manager.
int alloc_default(KernelHandle* kh, void*, std::int32_t session, const char* type, char name[32], std::int32_t keys) {
  return drrtalloc(kh, session, type, name, keys);
}
int free_default(KernelHandle* kh, void*, const char* name) { return drrtfree(kh, name); }

// Gives back one table allocated by the rewrite.
void give_back(DrzsRecord& rw, const char* name) {
  auto& all = *rw.allocated;
  auto it = std::find(all.begin(), all.end(), std::string(name));
  if (it == all.end()) return;
  rw.tables->free(rw.kh, rw.tables->user, name);
  all.erase(it);
}

}  // namespace

// ---- Record and helpers ---------------------------------------------------

std::unique_ptr<DrzsRecord> drzsnew(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t cursor,
                                    const char* statement, char* out, std::size_t capacity, int mode) {
  auto rw = std::make_unique<DrzsRecord>();
  rw->kh = kh;
  rw->mode = mode;
  rw->user = user != nullptr ? user : "";
  rw->session = session;
  rw->cursor = cursor;
  rw->out.buf = out;
  rw->out.cap = capacity;
  rw->statement = statement;
  rw->statement_len = std::strlen(statement);
  rw->names = drzgtopen(kh, nullptr, 0, statement, static_cast<int>(rw->statement_len));
  return rw;
}

void drzsfree(KernelHandle* kh, std::unique_ptr<DrzsRecord>* rw) {
  if (!*rw) return;
  for (auto& b : (*rw)->blocks) {
    for (auto& f : b->froms) {
      for (auto& c : f->contains) drzgtfreecol(kh, &c->column);
      drzgtfreetab(kh, &f->ref);
    }
    for (auto& h : b->handles) drzgtfreecol(kh, &h->column);
  }
  drzgtclose(kh, &(*rw)->names);
  rw->reset();
}

std::string_view drzswritten(DrzsRecord& rw, std::uint32_t offset) {
  if (offset >= rw.statement_len) return {};
  DrzgtScanner* n = rw.names;
  drzgtrestart(n, rw.statement + offset, static_cast<int>(rw.statement_len - offset));
  n->flags |= kDrzgtLongName;
  drzgtnext(rw.kh, n);
  return std::string_view(rw.statement + offset + drzgtoffset(n), token_end(n) - drzgtoffset(n));
}

void drzsraise(KernelHandle* kh, int number, std::initializer_list<plat::Arg> args) {
  druehook(number);
  kh->errors->push_and_unwind(kh->facility[0], number, plat::kKindError, args);
}

void drzsappend(DrzsRecord& rw, std::string_view text) {
  DrzsOut& o = rw.out;
  if (text.size() > o.cap || o.len > o.cap - text.size()) drzgtraise(rw.kh, kDrzsErrOverflow);
  if (!text.empty()) std::memcpy(o.buf + o.len, text.data(), text.size());
  o.len += text.size();
}

std::size_t drzsquote(KernelHandle* kh, char* dest, const char* text) {
  std::size_t n = 0;
  dest[n++] = '\'';
  const std::size_t len = std::strlen(text);
  for (std::size_t i = 0; i < len;) {
    std::size_t step = langiterr(kh->lang, text + i, len - i);
    if (step == 0) step = 1;
    if (step == 1 && text[i] == '\'') dest[n++] = '\'';
    std::memcpy(dest + n, text + i, step);
    n += step;
    i += step;
  }
  dest[n++] = '\'';
  dest[n] = '\0';
  return n;
}

// ---- The rewrite -------------------------------------------------------------

const DrzsTables& drzsdefaulttables() {
  static const DrzsTables tables{alloc_default, free_default, nullptr};
  return tables;
}

int drzsrewrite(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t cursor, const char* statement,
                char* out, std::size_t capacity, int mode, int run_now) {
  return drzsrewritewith(kh, user, session, cursor, statement, out, capacity, mode, run_now, drzsdefaulttables(),
                         DrzsStop::kComplete);
}

int drzsrewritewith(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t cursor,
                    const char* statement, char* out, std::size_t capacity, int mode, int run_now,
                    const DrzsTables& tables, DrzsStop stop) {
  std::vector<std::string> allocated;  // every table allocated and not given back
  std::unique_ptr<DrzsRecord> rw;
  Pass pass;
  bool registered = false;  // the registry rows are written and committed
  const char* text = statement != nullptr ? statement : "";
  auto make = [&] {
    rw = drzsnew(kh, user, session, cursor, text, out, capacity, mode);
    rw->tables = &tables;
    rw->allocated = &allocated;
  };
  const int rc = drueframe(kh, [&] {
    if (mode != kDrzsOwnTables && mode != kDrzsSharedTable) raise(kh, kDrzsErrSharing);
    if (out == nullptr || capacity == 0) raise(kh, kDrzsErrOverflow);
    make();
    drzspass(*rw, pass);
    if (mode == kDrzsSharedTable && rw->keys_needed > rw->keys_shared) {
      // The shared table was allocated before a policy with a longer text
      // key turned up: give it back and read the statement again, asking
      // for the larger table from the start.
      const std::int32_t keys = rw->keys_needed;
      if (rw->shared[0] != '\0') give_back(*rw, rw->shared);
      drzsfree(kh, &rw);
      make();
      rw->keys_needed = keys;
      pass = Pass{};
      drzspass(*rw, pass);
    }
    if (stop == DrzsStop::kFirstForm) {
      while (!allocated.empty()) give_back(*rw, allocated.back().c_str());
      return 0;
    }
    if (drzpmarkers(kh, *rw) != 0) raise(kh, kDrzsErrComplete);
    if (drzrregister(kh, *rw) != 0) raise(kh, kDrzsErrRegister);
    registered = true;
    if (run_now == 1) drzsrun(kh, *rw);
    return 0;
  });
  if (rc != 0) {
    // A failing rewrite leaves no registry row either.
    if (registered) drzrforget(kh, *rw);
    if (pass.s != nullptr) {
      druepush(kh, 0, kClauseErrors[pass.clause], plat::kKindError);
      drzgtclose(kh, &pass.s);
    }
    pass.item.reset();
    // A failing rewrite keeps no result table.
    for (auto it = allocated.rbegin(); it != allocated.rend(); ++it) tables.free(kh, tables.user, it->c_str());
    allocated.clear();
    druepush(kh, 0, kDrzsErrFailed, plat::kKindError);
    if (out != nullptr && capacity > 0) out[0] = '\0';
  }
  drzsfree(kh, &rw);
  return rc;
}

void drzsrun(KernelHandle* kh, DrzsRecord& rw) {
  const std::string sid = std::to_string(rw.session);
  for (const auto& b : rw.blocks) {
    for (const auto& f : b->froms) {
      for (const auto& c : f->contains) {
        // The value of a bind variable is known only when the statement runs.
        if (c->bind != nullptr) raise(kh, kDrzsErrBindQuery);
        // The statement reads the table only after the run: its rows are
        // committed once, not batch by batch.
        const std::string table = rw.user + "." + c->table;
        const int before = druecount(kh);
        if (drepqryonce(kh, rw.user.c_str(), sid.c_str(), c->policy.id, c->query.c_str(), table.c_str(), rw.mode,
                        c->conid, rw.cursor) != 0) {
          // The query refuses, without a word, a policy the user may not
          // query (another user's, read through a grant on its table): it
          // reads as one that does not exist.
          if (druecount(kh) == before)
            druepush(kh, 0, kDrzsErrNamedPolicy, plat::kKindError, {plat::arg_text(c->policy.name)});
          // A policy without an index (never indexed, or dropped) fails on
          // its missing tables, whose internal names tell the user nothing:
          // say what is missing.
          bool indexed = true;
          if (druecount(kh) > before && druefind(kh, kDrgDatabase) && drepindexed(kh, c->policy.id, &indexed) == 0 &&
              !indexed)
            druepush(kh, 0, kDrzsErrNoIndex, plat::kKindError, {plat::arg_text(c->policy.name)});
          raise(kh, kDrzsErrRun);
        }
      }
    }
  }
}

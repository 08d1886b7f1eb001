// The pipeline test of a policy (see drept.h).
#include "query/drept.h"

#include <cstring>

#include "document/drga.h"
#include "document/drrd.h"
#include "document/drsx.h"
#include "index/dre.h"
#include "index/drep.h"
#include "kernel/dracn.h"
#include "kernel/drdobj.h"
#include "kernel/druca.h"
#include "kernel/drue.h"
#include "lexer/drl.h"
#include "query/drpz.h"

namespace {

constexpr std::int32_t kDreptPiece = 2000;    // bytes copied per read
constexpr std::int32_t kDreptFilterTest = 2;  // the filter's mode during the test
using DreptWlMode = int (*)(void* wl, std::int32_t arg, std::int32_t mode);

bool given(const char* table) { return table != nullptr && std::strcmp(table, "NULL") != 0; }

// Copies the current document from `read` into a new row of `table`,
// seeking `seek` to the start before and after.  0; 1 with the error.
template <class Read, class Seek>
int copy(KernelHandle* kh, void* from, Read read, Seek seek, const char* table, std::int32_t outid) {
  DrrdWriter* w = drrdcreate(kh, kh->session_heap, 0);
  if (w == nullptr) return 1;
  int rc = drrdopen(w, table, outid);
  if (rc == 0) rc = seek(from, 0, 0);
  char buf[kDreptPiece];
  while (rc == 0) {
    std::int32_t n = 0;
    const int r = read(from, buf, kDreptPiece, &n);
    if (r == 2) break;
    if (r != 0) rc = 1;
    if (rc == 0 && n > 0) rc = drrdappend(w, buf, n);
  }
  if (rc == 0) rc = seek(from, 0, 0);
  if (rc != 0) {
    // Nothing of a failed copy is stored.
    w->done = 1;
  }
  if (drrdclose(w) != 0) rc = 1;
  return rc;
}

// The policy's components that the query steps use.
struct Pipeline {
  KernelHandle* kh;
  std::int32_t policy_id;
  DrgaFilter* filter;
  DrlLexer* lexer;
  void* wordlist;
  void* stoplist;
  DreEngine* engine;
  DrpzParser* parser;  // the parsed query
};

// The theme lexer cannot highlight: its message on the kernel's output,
// then 10842.  0 for any other lexer.
int theme_refused(const Pipeline& p) {
  if (p.lexer->head.obj != kDrlTemplateTheme) return 0;
  dracnprint(p.kh, p.kh->out, "%(1)s\n", {plat::arg_text(kDreptThemeText)});
  return druepush(p.kh, 0, kDreptErrTheme, plat::kKindError, {plat::arg_int(p.policy_id)});
}

// Step 5: the query parsed for one document, the lexer back in index mode.
int parse_query(Pipeline* p, const char* user, const char* query, const char* tag1, void* dflt) {
  KernelHandle* kh = p->kh;
  if (p->lexer->ops.mode(p->lexer, kDrlModeQuery) != 0) return 1;
  p->parser = drpzcreate(kh, kDrpzReady);
  if (p->parser == nullptr) return 1;
  int rc = drpzsetup(p->parser, kDrpzFlagsOneDoc, user != nullptr ? user : "", tag1, p->wordlist, dflt, p->lexer,
                     p->stoplist, p->engine, 0);
  if (rc == 0) rc = drpzparse(p->parser, query);
  if (p->lexer->ops.mode(p->lexer, kDrlModeIndex) != 0) rc = 1;
  return rc != 0 ? 1 : 0;
}

// The engine's one-document query of the parsed query into `sink`.
int hits(const Pipeline& p, const char* key, void* sink) {
  return p.engine->ops.docquery(p.engine, p.lexer, p.wordlist, p.parser, p.stoplist, key, sink, p.policy_id);
}

// Step 6: the hits as rows of the highlight table; the filter back at the
// start.
int highlight(const Pipeline& p, const char* key, const char* table, std::int32_t outid) {
  if (theme_refused(p) != 0) return 1;
  DrrhWriter* w = drrhcreate(p.kh, p.kh->session_heap);
  if (w == nullptr) return 1;
  int rc = drrhopen(w, table, outid);
  if (rc == 0) rc = hits(p, key, w);
  if (drrhclose(w) != 0) rc = 1;
  if (rc == 0) rc = drdslot<DrgSeek>(p.filter, kDrdClassFilter, 4)(p.filter, 0, 0);
  return rc != 0 ? 1 : 0;
}

// Step 7: the filter's text with each hit between the start and end tags.
int markup(const Pipeline& p, const char* key, const char* table, std::int32_t outid, const char* start,
           const char* end) {
  KernelHandle* kh = p.kh;
  if (theme_refused(p) != 0) return 1;
  DrrhiBuffer* b = drrhicreate(kh, kh->session_heap);
  if (b == nullptr) return 1;
  int rc = hits(p, key, b);
  DrrdWriter* w = nullptr;
  if (rc == 0) {
    w = drrdcreate(kh, kh->session_heap, 0);
    if (w == nullptr) rc = 1;
  }
  if (rc == 0) rc = drrdopen(w, table, outid);
  if (rc == 0)
    rc = drdslot<DrgMark>(p.filter, kDrdClassFilter, 8)(p.filter, b->offsets, b->lengths, b->strengths,
                                                        static_cast<std::int32_t>(b->count), start, end,
                                                        reinterpret_cast<DrgWriter*>(w));
  if (w != nullptr) {
    if (rc != 0) w->done = 1;  // nothing of a failed mark is stored
    if (drrdclose(w) != 0) rc = 1;
  }
  drrhidestroy(b);
  return rc != 0 ? 1 : 0;
}

}  // namespace

int dreptsplit(const char* tags, char (*parts)[kDreptTagSize]) {
  if (tags == nullptr || std::strcmp(tags, "NULL") == 0) return 0;
  int n = 0;
  std::size_t len = 0;
  parts[0][0] = '\0';
  for (const char* c = tags; n < kDreptTagParts; ++c) {
    if (*c == '\0') return n + 1;
    char ch = *c;
    if (ch == '\\' && c[1] != '\0') {
      ch = *++c;
    } else if (ch == ',') {
      if (++n == kDreptTagParts) break;
      len = 0;
      parts[n][0] = '\0';
      continue;
    }
    if (len + 1 < static_cast<std::size_t>(kDreptTagSize)) {
      parts[n][len++] = ch;
      parts[n][len] = '\0';
    }
  }
  return n;
}

int dreptest(KernelHandle* kh, const char* user, std::int32_t policy_id, const char* query, const char* key,
             std::int32_t outid, const DreptestTables* tables, const char* tags) {
  // The load with the word list last; a missing policy is a bare 1.
  const int before = druecount(kh);
  DrdPolicy* p = drdcpolicy(kh, policy_id);
  if (p == nullptr) {
    const DrdCache* cache = drdcache(kh);
    if (cache != nullptr && cache->policy_cur != nullptr && cache->policy_cur->return_code == 1403 && before == 0)
      drueclear(kh);
    return 1;
  }
  if (drepaccess(kh, p) != 0) return 1;
  if (drepload(kh, policy_id) != 0) return 1;
  auto* ds = static_cast<DrsxStore*>(p->comp[kDrdClassDatastore - 1].object);
  auto* f = static_cast<DrgaFilter*>(p->comp[kDrdClassFilter - 1].object);
  auto* lx = static_cast<DrlLexer*>(p->comp[kDrdClassLexer - 1].object);
  void* wl = p->comp[kDrdClassWordList - 1].object;

  // Step 1: the one key, the filter's test mode, the lexer's index mode.
  char keys[1][kDrsxKeySize] = {};
  std::strncpy(keys[0], key != nullptr ? key : "", kDrsxKeySize - 1);
  if (drdslot<DrsxOpenKeys>(ds, kDrdClassDatastore, 2)(ds, keys, 1) != 0) return 1;
  if (drdslot<DrgMode>(f, kDrdClassFilter, 6)(f, kDreptFilterTest) != 0) return 1;
  if (lx->ops.mode(lx, kDrlModeIndex) != 0) return 1;
  void* dflt = drucacreate(kh, kh->session_heap, 0);
  if (dflt == nullptr) return 1;
  int rc = drdslot<DreptWlMode>(wl, kDrdClassWordList, 0)(wl, 0, 0);

  // Step 2: the document.
  if (rc == 0) {
    std::int32_t op = 0;
    char* k = nullptr;
    const int r = lx->ops.start(lx, &op, &k);
    if (r == 2)
      rc = druepush(kh, 0, kDrepErrNoDocument, plat::kKindError, {plat::arg_int(policy_id)});
    else if (r != 0)
      rc = 1;
  }
  // Steps 3 and 4: the document as the datastore and as the filter give it.
  if (rc == 0 && given(tables->datastore))
    rc = copy(kh, ds, drdslot<DrsxRead>(ds, kDrdClassDatastore, 5), drdslot<DrsxSeek>(ds, kDrdClassDatastore, 6),
              tables->datastore, outid);
  if (rc == 0 && given(tables->filter))
    rc = copy(kh, f, drdslot<DrgRead>(f, kDrdClassFilter, 3), drdslot<DrgSeek>(f, kDrdClassFilter, 4), tables->filter,
              outid);
  // Steps 5 to 7: the query, its hits as highlight rows and marked in the text.
  Pipeline pl{kh,
              policy_id,
              f,
              lx,
              wl,
              p->comp[kDrdClassStopList - 1].object,
              static_cast<DreEngine*>(p->comp[kDrdClassEngine - 1].object),
              nullptr};
  if (rc == 0 && given(query)) {
    char parts[kDreptTagParts][kDreptTagSize];
    const int nparts = dreptsplit(tags, parts);
    rc = parse_query(&pl, user, query, nparts > 0 ? parts[0] : "", dflt);
    if (rc == 0 && given(tables->highlight)) rc = highlight(pl, key, tables->highlight, outid);
    if (rc == 0 && given(tables->markup))
      rc = markup(pl, key, tables->markup, outid, nparts > 1 ? parts[1] : nullptr, nparts > 2 ? parts[2] : nullptr);
  }
  // Step 8: the filter's HTML form.
  if (rc == 0 && given(tables->html)) {
    DrrdWriter* w = drrdcreate(kh, kh->session_heap, 0);
    if (w == nullptr) rc = 1;
    if (rc == 0) rc = drrdopen(w, tables->html, outid);
    if (rc == 0) rc = drdslot<DrgHtml>(f, kDrdClassFilter, 7)(f, reinterpret_cast<DrgWriter*>(w));
    if (rc != 0 && w != nullptr) w->done = 1;
    if (w != nullptr && drrdclose(w) != 0) rc = 1;
  }
  // Step 9: the filter back to its normal mode.
  if (drdslot<DrgMode>(f, kDrdClassFilter, 6)(f, 0) != 0) rc = 1;
  if (pl.parser != nullptr) drpzdestroy(pl.parser);
  drucafree(static_cast<DrucaObject*>(dflt));
  return rc;
}

// The linguistic request (drxf.h): the option text, the document reader
// and paragraph receiver of the analysis, and drxfzyn, which reads one
// document through the policy's datastore and filter, analyses it, writes
// what the options ask and refreshes the session.
#include <cstring>
#include <string>

#include "document/drga.h"
#include "document/drsx.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "linguistic/ata.h"
#include "linguistic/kernel/drxf.h"

namespace {

// The savepoint before a request's first row.
constexpr const char* kRequestSavepoint = "DRXF_REQUEST";

// The writer each table option runs, as its failure names it.
constexpr const char* kWriterName[kDrxfTables] = {"theme", "theme", "catalog", "gist"};

// The option of a letter, or -1.
int table_option(char letter) {
  switch (letter) {
    case 't': return kDrxfTheme;
    case 'T': return kDrxfFull;
    case 'c': return kDrxfCatalog;
    case 'g': return kDrxfGist;
    default: return -1;
  }
}

int unexpected(KernelHandle* kh, int line, const char* routine, int code, int kind = plat::kKindError) {
  return druepushint(
      kh, 0, kDrxErrUnexpected, kind, kDrxfSrc, line,
      {plat::arg_text(routine), plat::arg_int(code), plat::arg_text(""), plat::arg_text(""), plat::arg_text("")});
}

void say(KernelHandle* kh, const char* tmpl, std::initializer_list<plat::Arg> args = {}) {
  dracnprint(kh, kh->out, tmpl, args);
}

// A refused table name is reported as a table that cannot be used: 10001
// with the name as written, then the writer's 11410.
int refuse_table(KernelHandle* kh, const DrxfOptions& o) {
  const std::string name(o.name, o.name_length);
  druepush(kh, 0, kDrxrErrNoTable, plat::kKindError, {plat::arg_text(name.c_str())});
  return druepush(kh, 0, kDrxrErrRows, plat::kKindError, {plat::arg_text(kWriterName[o.refused])});
}

// ataRefresh's failures as the request reports them; 0 when it refreshed.
int refresh(KernelHandle* kh, AtiSession* s) {
  const int rc = ataRefresh(s, nullptr);
  if (rc == kAtaDone) return 0;
  if (rc == kAtaNothing) return druepushint(kh, 0, kDrxErrNoList, plat::kKindError, kDrxfSrc, __LINE__);
  if (rc == kAtaRefreshFail) return druepushint(kh, 0, kDrxErrRefresh, plat::kKindError, kDrxfSrc, __LINE__);
  return unexpected(kh, __LINE__, "ataRefresh", rc);
}

// The rating warnings of the analysed document: the number pushed.
int rating(KernelHandle* kh, AtiSession* s) {
  int grammar = 0;
  std::uint8_t r[16] = {};
  ataRating(s, &grammar, r);
  auto warn = [&](int number, const char* what) {
    druepush(kh, 0, number, plat::kKindError, {plat::arg_text(what)});
    return 1;
  };
  if (grammar != 0) {
    if (r[15] >= 31 && r[15] <= 39) return warn(kDrxfErrRating, "theme");
    if (r[15] >= 40) return warn(kDrxfErrRatingOut, "theme");
    return 0;
  }
  // Without the theme grammar only byte 14 counts.  The analysis leaves
  // bytes 0 to 14 of a document's rating at 0 and fills byte 14 (255) only
  // for a document without themes: byte 1 is never filled, so a test of it
  // would warn on every document, and is not made.
  if (r[14] >= 11 && r[14] <= 19) return warn(kDrxfErrRating, "full");
  if (r[14] >= 20) return warn(kDrxfErrRatingOut, "full");
  return 0;
}

}  // namespace

int drxfopts(const char* text, DrxfOptions* o) {
  std::memset(o, 0, sizeof *o);
  o->refused = -1;
  if (text == nullptr) return 0;
  const std::size_t end = std::strlen(text);
  for (std::size_t i = 0; i < end; ++i) {
    const char next = text[i + 1];  // the NUL at the end at worst
    const int k = table_option(next);
    if (k >= 0) {
      // The name begins two bytes after the letter, when the text has them.
      std::size_t from = i + 3 <= end ? i + 3 : end;
      std::size_t to = from;
      while (to < end && text[to] != ' ') ++to;
      const std::size_t len = to - from;
      if (len == 0 || len >= kDrxfTable) {
        o->refused = k;
        o->name = text + from;
        o->name_length = len;
        return 1;
      }
      std::memcpy(o->names[k], text + from, len);
      o->names[k][len] = '\0';
      o->switches |= 1u << k;
      i = to;  // the loop steps past the blank
      continue;
    }
    if (next == 'l') {
      o->switches |= kDrxfSwitchList;
    } else if (next == 'u' && i + 2 < end && text[i + 2] == 'd') {
      // The character two bytes after the 'd', when there is one.
      o->switches |= kDrxfSwitchUd;
      if (i + 4 < end) {
        o->ud = text[i + 4];
        i += 4;
      } else {
        i = end;
      }
    }
  }
  return 0;
}

int drxfdocinit(DrxfDoc* doc, KernelHandle* kh, void* filter, std::uint8_t list) {
  *doc = DrxfDoc{};
  doc->kh = kh;
  doc->filter = filter;
  doc->list = list;
  doc->paras.offsets = static_cast<std::uint32_t*>(
      drumalloc(kh, kh->heaps, kh->request_heap, kDrxfParaStep, sizeof(std::uint32_t), DRUM_HERE));
  doc->paras.lengths = static_cast<std::uint32_t*>(
      drumalloc(kh, kh->heaps, kh->request_heap, kDrxfParaStep, sizeof(std::uint32_t), DRUM_HERE));
  if (doc->paras.offsets == nullptr || doc->paras.lengths == nullptr) {
    drxfdocfree(doc);
    return 1;
  }
  doc->room = kDrxfParaStep;
  return 0;
}

void drxfdocfree(DrxfDoc* doc) {
  KernelHandle* kh = doc->kh;
  if (doc->paras.offsets != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &doc->paras.offsets);
  if (doc->paras.lengths != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &doc->paras.lengths);
  doc->room = 0;
}

int drxfread(void* user, char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* doc = static_cast<DrxfDoc*>(user);
  KernelHandle* kh = doc->kh;
  auto read = drdslot<DrgRead>(doc->filter, kDrdClassFilter, 3);
  std::uint32_t n = 0;
  while (n < size) {
    const std::uint32_t left = size - n;
    const std::int32_t ask = static_cast<std::int32_t>(left < 0x7FFFFFFFu ? left : 0x7FFFFFFFu);
    std::int32_t got = 0;
    // 2 ends the document; any other answer but 0 ends it too (the
    // filter's own error stays on the stack), as does an empty read.
    if (read(doc->filter, buffer + n, ask, &got) != 0 || got <= 0) break;
    n += static_cast<std::uint32_t>(got < ask ? got : ask);
  }
  plat::File* out = kh->out != nullptr ? kh->out : plat::file_service().std_out();
  if (doc->list != 0 && n > 0) {
    std::size_t written = 0;
    dracnfwrite(kh, out, buffer, n, &written);
  }
  plat::file_service().flush(out);
  *count = n;
  return n == size ? 1 : 0;
}

void drxfparas(void* user, const std::uint32_t* offsets, const std::uint32_t* lengths, std::uint32_t n) {
  auto* doc = static_cast<DrxfDoc*>(user);
  KernelHandle* kh = doc->kh;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (doc->paras.count == doc->room) {
      const std::size_t bytes = (static_cast<std::size_t>(doc->room) + kDrxfParaStep) * sizeof(std::uint32_t);
      void* o = drumrealloc(kh, kh->heaps, kh->request_heap, doc->paras.offsets, bytes, DRUM_HERE);
      if (o != nullptr) doc->paras.offsets = static_cast<std::uint32_t*>(o);
      void* l =
          o != nullptr ? drumrealloc(kh, kh->heaps, kh->request_heap, doc->paras.lengths, bytes, DRUM_HERE) : nullptr;
      if (l != nullptr) doc->paras.lengths = static_cast<std::uint32_t*>(l);
      if (o == nullptr || l == nullptr) {
        // Places that have no room are lost; the request fails on it.
        doc->no_room = 1;
        return;
      }
      doc->room += kDrxfParaStep;
    }
    doc->paras.offsets[doc->paras.count] = offsets[j];
    doc->paras.lengths[doc->paras.count] = lengths[j];
    ++doc->paras.count;
  }
}

int drxfzyn(KernelHandle* kh, void*, std::int32_t policy, const char* key, const char* options, const char* label) {
  if (key == nullptr) key = "";
  // 1. The options; a table name that cannot be one is refused before
  // anything runs.
  DrxfOptions o;
  if (drxfopts(options, &o) != 0) return refuse_table(kh, o);
  auto* s = static_cast<AtiSession*>(kh->ling_session);
  if (s == nullptr) return druepush(kh, 0, kDrxfErrNoSession, plat::kKindError);
  std::lock_guard<std::mutex> hold(drxflock());

  // 2. The settings of another label.  A label without a row is refused:
  // its empty text would zero every theme setting of the session.  The
  // session keeps the settings and the label it had.
  if (label != nullptr && std::strncmp(label, kh->settings_label, sizeof kh->settings_label - 1) != 0) {
    const int found = drxflabel(kh, label);
    if (found == 2) {
      std::string shown(label, strnlen(label, sizeof kh->settings_label - 1));
      return druepush(kh, 0, kDrxfErrNoLabel, plat::kKindError, {plat::arg_text(shown.c_str())});
    }
    if (found != 0) return 1;
    std::strncpy(kh->settings_label, label, sizeof kh->settings_label - 1);
    kh->settings_label[sizeof kh->settings_label - 1] = '\0';
    const int rc = atstReset(s, kh, drxfsetrow, kDrxfSettingsRow);
    if (rc != kAtaDone) return unexpected(kh, __LINE__, "atstReset", rc, plat::kKindSevere);
  }

  // 3. The policy.
  const int before = druecount(kh);
  DrdPolicy* p = drdcpolicy(kh, policy);
  if (p == nullptr) {
    // A policy that is simply not there says so alone.
    const DrdCache* cache = drdcache(kh);
    if (before == 0 && cache != nullptr && cache->policy_cur != nullptr && cache->policy_cur->return_code == 1403)
      drueclear(kh);
    return druepush(kh, 0, kDrxfErrNoPolicy, plat::kKindError, {plat::arg_int(policy)});
  }

  // 4. Its datastore and filter, on the document of the key.  A key longer
  // than the datastore's key holds names no document of it: it is never
  // cut to another key.
  auto failed = [&](int code) { return unexpected(kh, __LINE__, "drxfzyn", code); };
  if (std::strlen(key) >= kDrsxKeySize)
    return druepush(kh, 0, kDrxfErrNoDocument, plat::kKindError, {plat::arg_text(key)});
  int rc = drdobjget(kh, kh->session_heap, p, kDrdClassDatastore);
  if (rc != 0) return failed(rc);
  rc = drdobjget(kh, kh->session_heap, p, kDrdClassFilter);
  if (rc != 0) return failed(rc);
  void* ds = p->comp[kDrdClassDatastore - 1].object;
  void* f = p->comp[kDrdClassFilter - 1].object;
  char keys[1][kDrsxKeySize] = {};
  std::memcpy(keys[0], key, std::strlen(key));
  rc = drdslot<DrsxOpenKeys>(ds, kDrdClassDatastore, 2)(ds, keys, 1);
  if (rc != 0) return failed(rc);
  std::int32_t op = 0;
  char found[kDrsxKeySize] = {};
  rc = drdslot<DrgNext>(f, kDrdClassFilter, 2)(f, &op, found);
  if (rc == 2) return druepush(kh, 0, kDrxfErrNoDocument, plat::kKindError, {plat::arg_text(key)});
  if (rc != 0) return failed(rc);

  // 5. The reader record.
  say(kh, "%(1)s", {plat::arg_text("..parsing document\n")});
  DrxfDoc doc;
  if (drxfdocinit(&doc, kh, f, (o.switches & kDrxfSwitchList) != 0 ? 1 : 0) != 0) return 1;

  // 6. The analysis.  A failed one leaves the session refreshed all the
  // same, so that the next document starts clean.
  rc = atstDoc(s, &doc, kAtstDetect, kDrxfDocSample, drxfread, drxfparas, kDrxfDocChunk, kDrxfDocBatch);
  if (rc != kAtstDone || doc.no_room != 0) {
    drxfdocfree(&doc);
    druepush(kh, 0, kDrxfErrAnalysis, plat::kKindError, {plat::arg_text(key)});
    refresh(kh, s);
    return 1;
  }

  // 7. The paragraph places.
  if ((o.switches & kDrxfSwitchList) != 0 && doc.paras.count > 0) {
    plat::File* out = kh->out;
    dracnprintraw(kh, out, 0, "%(1)s", {plat::arg_text("\n=== Begin Paragraph Offset Information ===\n")});
    for (std::uint32_t j = 0; j < doc.paras.count; ++j)
      dracnprintraw(
          kh, out, 0, "para = %d \t off = %d \t len = %d\n",
          {plat::arg_int(static_cast<std::int32_t>(j)), plat::arg_int(static_cast<std::int32_t>(doc.paras.offsets[j])),
           plat::arg_int(static_cast<std::int32_t>(doc.paras.lengths[j]))});
    dracnprintraw(kh, out, 1, "%(1)s", {plat::arg_text("=== End Paragraph Offset Information ===\n")});
  }

  // 8. The rating.
  const int problems = rating(kh, s);

  // 9. The writers, in this order, in one transaction: the request's rows
  // are committed together once every writer ran, and the first writer
  // that fails ends the request with none of them (the session refreshed
  // all the same).  A run killed between two writers thus leaves nothing,
  // and running the request again gives the rows of one clean run.
  struct Step {
    int option;
    const char* line;
  };
  static constexpr Step kSteps[] = {
      {kDrxfTheme, "..calling theme resulter with table %(1)s\n"},
      {kDrxfFull, "..calling full theme resulter with table %(1)s\n"},
      {kDrxfCatalog, "..calling catalog resulter with table %(1)s\n"},
      {kDrxfGist, "..calling gist resulter with table %(1)s\n"},
  };
  const bool writes = (o.switches & ((1u << kDrxfTables) - 1)) != 0;
  if (writes && vcisavepoint(kh->connection, kRequestSavepoint) != 0) {
    druedb(kh, kh->connection->return_code);
    int first = 0;
    while ((o.switches & (1u << first)) == 0) ++first;
    druepush(kh, 0, kDrxrErrRows, plat::kKindError, {plat::arg_text(kWriterName[first])});
    drxfdocfree(&doc);
    refresh(kh, s);
    return 1;
  }
  const char* last = nullptr;  // the rows of the last writer that ran
  for (const Step& step : kSteps) {
    if ((o.switches & (1u << step.option)) == 0) continue;
    last = kWriterName[step.option];
    const char* table = o.names[step.option];
    say(kh, step.line, {plat::arg_text(table)});
    const int pushed = druecount(kh);
    int w = 0;
    switch (step.option) {
      case kDrxfTheme: w = drxrthm(kh, table, policy, key, s, kDrxrMaxThemes, 0); break;
      case kDrxfFull: w = drxrthm(kh, table, policy, key, s, kDrxrMaxThemes, 1); break;
      case kDrxfCatalog: w = drxrcat(kh, table, policy, key, s); break;
      default: w = drxrgist(kh, table, policy, key, s, &doc.paras, f); break;
    }
    if (w != 0) {
      // A key the writers cannot split fails them with nothing pushed:
      // the request still says which rows were not written.
      if (druecount(kh) == pushed)
        druepush(kh, 0, kDrxrErrRows, plat::kKindError, {plat::arg_text(kWriterName[step.option])});
      vcirollbackto(kh->connection, kRequestSavepoint);
      drxfdocfree(&doc);
      refresh(kh, s);
      return 1;
    }
  }
  if (writes && vcicommit(kh->connection) != 0) {
    druedb(kh, kh->connection->return_code);
    druepush(kh, 0, kDrxrErrRows, plat::kKindError, {plat::arg_text(last)});
    vcirollbackto(kh->connection, kRequestSavepoint);
    drxfdocfree(&doc);
    refresh(kh, s);
    return 1;
  }

  // 10, 11. The arrays go, and the session forgets the document.
  drxfdocfree(&doc);
  if (refresh(kh, s) != 0) return 1;
  return problems != 0 ? 1 : 0;
}

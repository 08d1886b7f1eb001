// The analysis session (see ati.h): open, the copy of a caller's settings,
// close, refresh between documents, the release of paragraph results, and
// the reader of tagged text corpora.
//
// Opening sets up the process-wide work areas beside the parser's work
// state (atwork.h); like it they are shared by every open session, so the
// areas are kept until the last session that opened them closes.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "linguistic/ati.h"
#include "linguistic/atis.h"
#include "linguistic/atiu.h"
#include "linguistic/atwork.h"
#include "linguistic/sat.h"

namespace {

// The five work areas of the analysis, which nothing reads.
constexpr std::size_t kAreaSizes[5] = {9000, 360, 180, 380, 950};
void* g_areas[5] = {};
std::uint32_t g_area_users = 0;  // open sessions that took the areas

void* take(std::size_t size) { return satAllocZero(1, size, __FILE__, __LINE__); }

bool areas_take() {
  if (g_area_users == 0) {
    for (std::size_t i = 0; i < 5; ++i) {
      g_areas[i] = take(kAreaSizes[i]);
      if (g_areas[i] == nullptr) {
        for (void*& a : g_areas) {
          satFree(a);
          a = nullptr;
        }
        return false;
      }
    }
  }
  ++g_area_users;
  return true;
}

void areas_drop() {
  if (g_area_users == 0 || --g_area_users != 0) return;
  for (void*& a : g_areas) {
    satFree(a);
    a = nullptr;
  }
}

// "atio.tmp" in the current directory, read and write and truncated; a
// symbolic link in its place is refused rather than followed.
std::FILE* open_debug() {
  int fd = ::open("atio.tmp", O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+");
  if (f == nullptr) ::close(fd);
  return f;
}

// Frees the session's settings record with its sub-records.
void free_settings(atis* s) {
  if (s == nullptr) return;
  satFree(s->aties);
  satFree(s->atits);
  satFree(s);
}

}  // namespace

void atiCopySet(AtiSession* session, const atis* c) {
  atis* s = session->settings;
  s->given = c->given;
  if ((c->given & kAtisGivenOutput) != 0) {
    s->output_atis = c->output_atis;
    if ((s->output_atis & kAtisOutThemeMask) != 0) s->thememask_atis = c->thememask_atis;
    if ((s->output_atis & kAtisOutIndex) != 0) {
      s->indexmask_atis = c->indexmask_atis;
      s->indexmode_atis = c->indexmode_atis;
    }
  }
  if ((c->given & kAtisGivenThmctr) != 0) s->thmctr_atis = c->thmctr_atis;
  if ((c->given & kAtisGivenScale) != 0) s->scale_atis = c->scale_atis;
  if ((c->given & kAtisGivenStrip) != 0) {
    s->strpqt1_atis = c->strpqt1_atis;
    s->strpqt2_atis = c->strpqt2_atis;
    s->lower_atis = c->lower_atis;
  }
  if ((c->given & kAtisGivenMcount) != 0) s->mcount_atis = c->mcount_atis;
  if ((c->given & kAtisGivenIdxloc) != 0) s->idxloc_atis = c->idxloc_atis;
  if ((c->given & kAtisGivenU2l) != 0) {
    s->u2l_atis = c->u2l_atis;
    s->nou2l_atis = c->nou2l_atis;
  }
  if ((c->given & kAtisGivenDpropn) != 0) s->dpropn_atis = c->dpropn_atis;
  if ((c->given & kAtisGivenDtopic) != 0) s->dtopic_atis = c->dtopic_atis;
  if ((c->given & kAtisGivenNnconcs) != 0) s->nnconcs_atis = c->nnconcs_atis;
  if ((c->given & kAtisGivenNpnconcs) != 0) s->npnconcs_atis = c->npnconcs_atis;
  if ((c->given & kAtisGivenLexicon) != 0) s->lexicon = c->lexicon;
  if ((c->given & kAtisGivenAtits) != 0 && c->atits != nullptr) std::memcpy(s->atits, c->atits, sizeof(atits));
  if ((s->output_atis & atiso_EDIT) != 0 && c->aties != nullptr) std::memcpy(s->aties, c->aties, sizeof(aties));
  s->udict = c->udict;
}

AtiSession* atiOpen(const atis* caller) {
  auto* s = static_cast<AtiSession*>(take(sizeof(AtiSession)));
  if (s == nullptr) return nullptr;
  s->result_capacity = 2;
  s->results = static_cast<AtiParaResult**>(take(2 * sizeof(AtiParaResult*)));
  s->settings = static_cast<atis*>(take(sizeof(atis)));
  if (s->results == nullptr || s->settings == nullptr) {
    satFree(s->results);
    satFree(s->settings);
    satFree(s);
    return nullptr;
  }
  s->settings->aties = static_cast<aties*>(take(sizeof(aties)));
  s->settings->atits = static_cast<atits*>(take(sizeof(atits)));
  s->counters = static_cast<std::uint32_t*>(take(kAtiCounters * sizeof(std::uint32_t)));
  bool ok = s->settings->aties != nullptr && s->settings->atits != nullptr && s->counters != nullptr;
  if (ok) {
    atiDefaults(s->settings);
    if (caller != nullptr) atiCopySet(s, caller);
    s->settings->udict = nullptr;  // the session's own comes below
    if ((s->settings->given & kAtisGivenDebug) != 0) {
      s->debug = open_debug();
      ok = s->debug != nullptr;
    }
  }
  bool areas = ok && areas_take();
  if (areas) s->parser = atOpen(s, s->settings->aties, s->settings);
  if (s->parser != nullptr) {
    atNewDoc();
    s->settings->udict = atiuOpen(s);
    if (s->settings->udict != nullptr) return s;
    atClose(s, s->parser);
  }
  if (areas) areas_drop();
  if (s->debug != nullptr) std::fclose(s->debug);
  satFree(s->counters);
  free_settings(s->settings);
  satFree(s->results);
  satFree(s);
  return nullptr;
}

void atiFreeResult(AtiSession*, AtiParaResult* r) {
  if (r == nullptr) return;
  satFree(r->block);
  r->block = nullptr;
  if (r->text_size != 0) {
    satFree(r->texts);
    r->texts = nullptr;
  }
  satFree(r->themes);
  r->themes = nullptr;
  satFree(r->rating);
  r->rating = nullptr;
  satFree(r->further);
  r->further = nullptr;
  satFree(r->sublists);  // nothing attaches sub-lists, so they hold nothing further
  r->sublists = nullptr;
}

void atiFreeResults(AtiSession* session, AtiParaResult** array, std::uint32_t count) {
  if (array == nullptr) return;
  if (count == 0) {
    if (array[0] != nullptr) {
      atiFreeResult(session, array[0]);
      satFree(array[0]);
      array[0] = nullptr;
    }
    return;
  }
  for (std::uint32_t i = count; i-- > 0;) {
    if (array[i] == nullptr) continue;
    atiFreeResult(session, array[i]);
    satFree(array[i]);
  }
  satFree(array);
}

namespace {

// Drops the results of the document, and a half-built one that a failed
// analysis left in the first free slot.
void drop_results(AtiSession* s) {
  if (s->results == nullptr) return;
  if (s->result_count < s->result_capacity && s->results[s->result_count] != nullptr) {
    atiFreeResult(s, s->results[s->result_count]);
    satFree(s->results[s->result_count]);
    s->results[s->result_count] = nullptr;
  }
  if (s->result_count > 0) {
    atiFreeResults(s, s->results, s->result_count);
  } else {
    satFree(s->results);
  }
  s->results = nullptr;
}

}  // namespace

int atiRefresh(AtiSession* s) {
  if (s->result_count > 0) {
    drop_results(s);
  } else if (s->results != nullptr) {
    atiFreeResults(s, s->results, 0);  // a half-built result of a failed first paragraph
  }
  s->result_count = 0;
  s->result_capacity = 2;
  s->reserved = 0;
  if (s->results == nullptr) {
    s->results = static_cast<AtiParaResult**>(take(2 * sizeof(AtiParaResult*)));
    if (s->results == nullptr) return 0;
  }
  if (s->counters != nullptr) std::memset(s->counters, 0, kAtiCounters * sizeof(std::uint32_t));
  atNewDoc();
  return 1;
}

void atiForgetAreas() {
  for (void*& a : g_areas) a = nullptr;
  g_area_users = 0;
}

void atiClose(AtiSession* s) {
  atClose(s, s->parser);
  s->parser = nullptr;
  if (s->debug != nullptr) std::fclose(s->debug);
  s->debug = nullptr;
  atiuFree(s->settings->udict);
  s->settings->udict = nullptr;
  areas_drop();
  drop_results(s);
  free_settings(s->settings);
  satFree(s->counters);
  satFree(s);
}

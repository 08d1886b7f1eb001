// The query command of the server program: `query P TEXT [-max N]
// [-first A,B] [-count]`.
//
// The text runs over the policy's index through the policy's query
// operation (query/drepq.h) into a sorted page: the best 250 hits from a
// cursor (score, document id), with the cursor of the next page.  The
// command pages from (100, 0) until a page says there is no further one,
// looks the document ids of each page up in the policy's text key map and
// prints "textkey|score" per hit, best first (ties by document id).  The
// engine hands a sorted page document ids, and limits apply only to hits
// by text key, so -max N (the N best) and -first A,B (ranks A to B), and
// the query's own MAX_DOC and FIRST_DOC in the same sense, are applied
// here to the pages' order, and the paging stops once they are printed.  -count runs the counting handler and prints the number of
// hits.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "index/drebk.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drm.h"
#include "kernel/drue.h"
#include "lexer/words/drwa.h"
#include "platform/core/file.h"
#include "query/drepq.h"
#include "query/drp.h"
#include "query/drr.h"
#include "server/drsv.h"

namespace {

// Argument slots of a sorted page's and a count's reply.
constexpr int kSlotNext = 2;    // lowest document id after the page (0: none); the count
constexpr int kSlotScore = 3;   // the next page's cursor score
constexpr int kSlotId = 4;      // the next page's cursor document id
constexpr int kSlotHits = 5;    // "%d%02d:" per hit, in slots 5 and 6
constexpr std::uint8_t kTopScore = 100;

// One hit of a page.
struct Hit {
  std::uint32_t id;     // document id
  std::uint8_t score;   // 1 to 100
};

// The number in slot `slot` of a reply (0 when NULL).
std::uint32_t slotnum(const DrmMessage& msg, int slot) {
  const DrmSlot& s = msg.args[slot];
  if (s.indicator == -1 || s.length == 0) return 0;
  const std::string text(s.data, std::min<std::size_t>(s.length, kDrmSlotSize));
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// The hits of slots 5 and 6: "<id><score as two digits>:" each, a score
// of 100 written "00".
std::vector<Hit> pagehits(const DrmMessage& msg) {
  std::vector<Hit> out;
  for (int slot = kSlotHits; slot <= kSlotHits + 1; ++slot) {
    const DrmSlot& s = msg.args[slot];
    if (s.indicator == -1) continue;
    const std::string text(s.data, std::min<std::size_t>(s.length, kDrmSlotSize));
    std::size_t at = 0;
    for (std::size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', at)) {
      const std::string item = text.substr(at, colon - at);
      at = colon + 1;
      if (item.size() < 3) continue;
      const std::uint32_t id = static_cast<std::uint32_t>(std::strtoul(item.substr(0, item.size() - 2).c_str(), nullptr, 10));
      const int score = std::atoi(item.substr(item.size() - 2).c_str());
      out.push_back({id, static_cast<std::uint8_t>(score == 0 ? kTopScore : score)});
    }
  }
  return out;
}

// The text keys of a page's hits, by the policy's text key map; a hit
// whose document the map does not hold (any more) keeps an empty key and
// is not printed.  0; 1.
int textkeys(KernelHandle* kh, std::int32_t policy, const std::vector<Hit>& hits, std::vector<std::string>* keys) {
  keys->assign(hits.size(), std::string());
  if (hits.empty()) return 0;
  // The map answers ids in ascending order; each carries its page position.
  std::vector<std::size_t> order(hits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hits[a].id < hits[b].id; });
  std::vector<std::uint32_t> ids;
  std::vector<std::uint8_t> pos;
  for (std::size_t i : order) {
    ids.push_back(hits[i].id);
    pos.push_back(static_cast<std::uint8_t>(i));
  }
  char pool[kDrebkNameSize] = {};
  if (drdcname(kh, policy, "LST", pool, sizeof pool) != 0) return 1;
  DrebkMap* map = drebkcreate(kh, kh->session_heap);
  if (map == nullptr) return 1;
  std::vector<char*> found(ids.size(), nullptr);
  std::int32_t nfound = 0;
  int rc = map->bnd(map, policy, nullptr);
  if (rc == 0)
    rc = map->rev(map, pool, static_cast<std::int32_t>(ids.size()), ids.data(), &nfound, found.data(), pos.data(),
                  nullptr);
  if (rc != 1)
    for (std::int32_t i = 0; i < nfound; ++i) (*keys)[pos[static_cast<std::size_t>(i)]] = found[static_cast<std::size_t>(i)];
  map->cls(map, 1);
  map->free(map);
  return rc == 1 ? 1 : 0;
}

// The limits of what is printed: the options, and the query's own MAX_DOC
// and FIRST_DOC (the smaller MAX_DOC holds; an option's -first before the
// query's FIRST_DOC).
struct Limits {
  std::int32_t maxdoc;   // 0: none
  std::int32_t first_a;  // 0: none
  std::int32_t first_b;
};

// The ranks to print, from 1: [*from, *to] (*to 0: no end).
void ranks(const Limits& lim, std::uint32_t* from, std::uint32_t* to) {
  *from = lim.first_a > 0 ? static_cast<std::uint32_t>(lim.first_a) : 1;
  *to = lim.first_a > 0 ? static_cast<std::uint32_t>(lim.first_b) : 0;
  if (lim.maxdoc > 0) {
    const std::uint32_t most = static_cast<std::uint32_t>(lim.maxdoc);
    *to = *to == 0 || most < *to ? most : *to;
  }
}

// -count: the counting handler; prints the number.
int count(KernelHandle* kh, const DrsvRun* run, const Limits& lim, std::int32_t policy, const std::string& sid,
          const std::string& text, DrmMessage* reply) {
  if (drepqry(kh, run->login, sid.c_str(), policy, text.c_str(), reply, 0, 0, 0, kDrrKindCount, 1, 0, 0, "NULL") != 0)
    return 1;
  // The hits that the limits let through.
  std::uint32_t n = slotnum(*reply, kSlotNext);
  std::uint32_t from = 0, to = 0;
  ranks(lim, &from, &to);
  if (to != 0 && n > to) n = to;
  n = n >= from ? n - from + 1 : 0;
  dracnprint(kh, plat::file_service().std_out(), "%(1)s\n", {plat::arg_int(static_cast<std::int32_t>(n))});
  return 0;
}

// The hits, page after page.
int pages(KernelHandle* kh, const DrsvRun* run, const Limits& lim, std::int32_t policy, const std::string& sid,
          const std::string& text, DrmMessage* reply) {
  std::uint32_t score = kTopScore;
  std::uint32_t from = 0;
  std::uint32_t rank = 0;  // hits passed so far
  std::uint32_t first = 0, last = 0;
  ranks(lim, &first, &last);
  for (;;) {
    *reply = DrmMessage{};
    for (DrmSlot& s : reply->args) s.indicator = -1;
    if (drepqry(kh, run->login, sid.c_str(), policy, text.c_str(), reply, static_cast<std::int32_t>(score), 0,
                static_cast<std::int32_t>(from), kDrrKindPage, 1, 0, 0, "NULL") != 0)
      return 1;
    const std::vector<Hit> hits = pagehits(*reply);
    std::vector<std::string> keys;
    if (textkeys(kh, policy, hits, &keys) != 0) return 1;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (keys[i].empty()) continue;
      if (last != 0 && rank >= last) return 0;
      if (++rank >= first)
        dracnprint(kh, plat::file_service().std_out(), "%(1)s|%(2)s\n",
                   {plat::arg_text(keys[i].c_str()), plat::arg_int(hits[i].score)});
    }
    const std::uint32_t next_score = slotnum(*reply, kSlotScore);
    const std::uint32_t next_id = slotnum(*reply, kSlotId);
    // The last page says so; a cursor that does not move ends it too.
    if (slotnum(*reply, kSlotNext) == 0 || hits.empty() || (next_score == score && next_id == from)) return 0;
    score = next_score;
    from = next_id;
  }
}

}  // namespace

int drsvquery(KernelHandle* kh, DrsvRun* run) {
  if (run->noperands != 2)
    return druepush(kh, 0, static_cast<int>(DrsvError::kOperands), plat::kKindError,
                    {plat::arg_text(run->word), plat::arg_text("a policy and a query text")});
  std::int32_t policy = 0;
  if (drsvresolve(kh, run->operands[0], &policy) != 0) return 1;
  // The query's session for stored queries: the audit session id the
  // server's registration gave the kernel handle.
  const std::string sid = std::to_string(kh->audit_session_id);
  const std::string text = run->operands[1];
  // The engine applies MAX_DOC and FIRST_DOC only to hits by text key, and
  // the pages come by document id: the query's own limits are taken here.
  Limits lim{run->maxdoc, run->first_a, run->first_b};
  std::int32_t qmax = 0, qa = 0, qb = 0;
  if (drepqlimits(kh, run->login, sid.c_str(), policy, text.c_str(), &qmax, &qa, &qb) != 0) return 1;
  if (qmax > 0 && (lim.maxdoc == 0 || qmax < lim.maxdoc)) lim.maxdoc = qmax;
  if (lim.first_a == 0 && qa > 0) {
    lim.first_a = qa;
    lim.first_b = qb;
  }
  auto reply = std::make_unique<DrmMessage>();
  const int rc = run->count ? count(kh, run, lim, policy, sid, text, reply.get())
                            : pages(kh, run, lim, policy, sid, text, reply.get());
  // A query writes nothing of its own; whatever a handler or the stored
  // queries changed ends with the command.
  if (rc == 0) {
    if (vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
  } else {
    vcirollback(kh->connection);
  }
  return rc;
}

void drsvcause(KernelHandle* kh) {
  int last = 0, kind = 0, cause = 0;
  for (int i = 1;; ++i) {
    int number = 0;
    if (druenum(kh, i, &number, &kind) != 0 || number == 0) break;
    if (number == kDrwaWarnSoundex) cause = i;
    last = number;
  }
  if (cause == 0 || last != kDrpBlockLimit) return;
  char text[512];
  if (druetext(kh, cause, text, sizeof text) != 0) return;
  plat::File* out = kh->out ? kh->out : plat::file_service().std_out();
  dracnprint(kh, out, "%s\n", {plat::arg_text(text)});
}

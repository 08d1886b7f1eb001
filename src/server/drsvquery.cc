// The query command of the server program: `query P TEXT [-max N]
// [-first A,B] [-count]`, and `query P -`, which reads one query a line
// from standard input in the one session.
//
// A query is parsed once and evaluated once: the policy's query operation
// (drepqhits) hands its hits by text key, in document id order, to a
// handler here that keeps (key, score) for each.  The query's own limits
// then apply as the query language defines them: FIRST_DOC A-B without
// MAX_DOC takes the A-th to B-th hit in document id order (the evaluation
// stops after the B-th); MAX_DOC N takes the N best by score, and FIRST_DOC
// then ranks within them.  One stable sort puts the hits best first (ties
// in document id order), the command's own -max N (the N best) and -first
// A,B (ranks A to B) take their ranks of that order, and each is printed
// "textkey|score".  -count prints the number that would be printed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "index/drebeval.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "lexer/words/drwa.h"
#include "platform/core/file.h"
#include "query/drepq.h"
#include "query/drp.h"
#include "query/drr.h"
#include "server/drsv.h"

namespace {

constexpr std::int32_t kBatch = 1000;  // hits the engine hands at once

// One hit: its text key and score (1 to 100).
using Hit = std::pair<std::string, std::uint8_t>;

// What the collecting handler gathers in one run.
struct Gathered {
  std::int32_t limits[3] = {0, 0, 0};  // the query's MAX_DOC, FIRST_DOC A and B
  std::vector<Hit> hits;               // in document id order
};

// The collecting handler: a result handler's head, then its gathering.
struct Collector {
  DrrHead head;
  Gathered* got;
};

Gathered& gathered(void* h) { return *reinterpret_cast<Collector*>(h)->got; }

int cbind(void*, void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }

int caddkeys(void* h, std::int32_t n, const char* const* keys, const std::uint8_t* scores) {
  Gathered& g = gathered(h);
  for (std::int32_t i = 0; i < n; ++i) g.hits.emplace_back(keys[i], scores[i]);
  // FIRST_DOC without MAX_DOC: the hits after the window's end are not wanted.
  const std::int32_t end = g.limits[0] == 0 ? g.limits[2] : 0;
  if (end > 0 && g.hits.size() >= static_cast<std::size_t>(end)) {
    g.hits.resize(static_cast<std::size_t>(end));
    return 2;
  }
  return 0;
}

int caddids(void* h, std::int32_t, const std::uint32_t*, const std::uint8_t*) {
  (void)h;
  return 1;  // never asked: the query runs without the id flag
}

int cfinish(void*) { return 0; }
int cclose(void*, std::int32_t) { return 0; }
int cdestroy(void*) { return 0; }
int cbatch(void*) { return kBatch; }

// Keeps the hits of window [first, last] (ranks from 1; last 0: no end).
void window(std::vector<Hit>* hits, std::int32_t first, std::int32_t last) {
  if (last > 0 && hits->size() > static_cast<std::size_t>(last)) hits->resize(static_cast<std::size_t>(last));
  const std::size_t drop = first > 1 ? std::min(hits->size(), static_cast<std::size_t>(first - 1)) : 0;
  hits->erase(hits->begin(), hits->begin() + static_cast<long>(drop));
}

// Best first; equal scores keep their order (document id order, or the
// order MAX_DOC left them in).
void best_first(std::vector<Hit>* hits) {
  std::stable_sort(hits->begin(), hits->end(), [](const Hit& a, const Hit& b) { return a.second > b.second; });
}

// One line of results: printed on standard output, or kept for the reply
// of a request.
void result(KernelHandle* kh, const DrsvRun* run, const std::string& line) {
  if (run->results != nullptr) {
    run->results->append(line);
    return;
  }
  dracnprint(kh, plat::file_service().std_out(), "%(1)s", {plat::arg_text(line.c_str())});
}

// Runs `text` and prints its hits (or with -count their number).  0; 1
// with the error pushed.
int one(KernelHandle* kh, const DrsvRun* run, std::int32_t policy, const std::string& sid, const char* text) {
  Gathered g;
  Collector c{};
  c.head.tmpl = DrdTemplate{kDrrClass, 1, nullptr};
  c.head.ops = DrrOps{cbind, caddkeys, cfinish, cclose, cdestroy, caddids, cbatch};
  c.got = &g;
  int rc =
      drepqhits(kh, run->login, sid.c_str(), policy, text, &c, g.limits, run->where[0] != '\0' ? run->where : nullptr);
  // A query writes nothing of its own; whatever the stored queries
  // changed ends with it.
  if (rc == 0) {
    if (vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
  } else {
    vcirollback(kh->connection);
    return 1;
  }
  std::vector<Hit>& hits = g.hits;
  const std::int32_t maxdoc = g.limits[0];
  if (maxdoc > 0) {
    best_first(&hits);
    if (hits.size() > static_cast<std::size_t>(maxdoc)) hits.resize(static_cast<std::size_t>(maxdoc));
    if (g.limits[1] > 0) window(&hits, g.limits[1], g.limits[2]);
  } else {
    if (g.limits[1] > 0) window(&hits, g.limits[1], g.limits[2]);
    best_first(&hits);
  }
  // The command's own ranks: the N best (-max), and of them ranks A to B
  // (-first).
  if (run->maxdoc > 0 && hits.size() > static_cast<std::size_t>(run->maxdoc))
    hits.resize(static_cast<std::size_t>(run->maxdoc));
  if (run->first_a > 0) window(&hits, run->first_a, run->first_b);
  if (run->count) {
    result(kh, run, std::to_string(hits.size()) + "\n");
    return 0;
  }
  for (const Hit& h : hits) result(kh, run, h.first + "|" + std::to_string(h.second) + "\n");
  return 0;
}

// A query of `query P -` failed after the catalogue moved since the
// policy's name was resolved (*resolved: the version then): another
// session may have dropped the policy's index, or the policy, or made it
// again.  The name is resolved again, as a run of its own would at its
// start, and the query runs again on what it names; when the name no
// longer resolves, that failure is the answer.  Nothing is read while the
// catalogue stays where it was: the query's own failure stands.  0; 1
// with the errors to print.
int again(KernelHandle* kh, const DrsvRun* run, std::int32_t* policy, std::uint64_t* resolved, const std::string& sid,
          const char* text) {
  std::uint64_t now = 0;
  if (vcicatalogue(kh->connection, &now) != 0 || now == *resolved) return 1;
  drueclear(kh);
  std::int32_t id = 0;
  if (drsvresolve(kh, run->operands[0], &id) != 0) return 1;
  if (vcicatalogue(kh->connection, resolved) != 0) *resolved = 0;
  *policy = id;
  return one(kh, run, *policy, sid, text);
}

// `query P -`: one query a line from standard input, each one's hits
// followed by an empty line; a query that fails prints its errors there
// instead and the others still run.  0 when every query ran; 1 (nothing
// pushed) when one failed.
int lines(KernelHandle* kh, const DrsvRun* run, std::int32_t policy, const std::string& sid) {
  std::uint64_t resolved = 0;  // the catalogue's version when the policy's name was resolved
  if (vcicatalogue(kh->connection, &resolved) != 0) resolved = 0;
  plat::FileService& files = plat::file_service();
  plat::File* in = files.std_in();
  int status = 0;
  std::string line;
  char buf[4096];
  for (bool end = false; !end;) {
    const long n = files.read(in, buf, sizeof buf);
    end = n <= 0;
    if (!end) line.append(buf, static_cast<std::size_t>(n));
    if (!end && (line.empty() || line.back() != '\n')) continue;  // a long line comes in pieces
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) {
      if (one(kh, run, policy, sid, line.c_str()) != 0 && again(kh, run, &policy, &resolved, sid, line.c_str()) != 0) {
        drueprint(kh);
        drsvcause(kh);
        drueclear(kh);
        status = 1;
      }
      dracnprint(kh, plat::file_service().std_out(), "\n");
    }
    line.clear();
  }
  return status;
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
  if (std::strcmp(run->operands[1], "-") == 0) return lines(kh, run, policy, sid);
  return one(kh, run, policy, sid, run->operands[1]);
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

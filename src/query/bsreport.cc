// Reports and trace messages of the parse engine, and their readers.
//
// A report is one block: the header, its arguments, then the texts the
// arguments name.  Each report counts against the engine until the receiver
// releases it, so an engine whose parse has ended is freed only by the
// release of its last report.
#include <cstdio>
#include <cstring>

#include "query/bs.h"
#include "query/bs_internal.h"

namespace bs {

namespace {

// Builds a report of `argc` arguments; texts are copied into the block.
Report* make(Engine* e, int code, const ReportArg* args, int argc) {
  std::size_t texts = 0;
  for (int i = 0; i < argc; ++i)
    if (args[i].kind == 1) texts += std::strlen(args[i].text) + 1;
  const int slots = argc > 0 ? argc : 1;
  const std::size_t head = offsetof(Report, args) + sizeof(ReportArg) * slots;
  auto* r = static_cast<Report*>(mem_alloc(e, head + texts));
  r->engine = e;
  r->code = static_cast<std::int16_t>(code);
  r->argc = static_cast<std::int16_t>(argc);
  char* at = reinterpret_cast<char*>(r) + head;
  for (int i = 0; i < argc; ++i) {
    r->args[i] = args[i];
    if (args[i].kind == 1) {
      std::size_t n = std::strlen(args[i].text) + 1;
      std::memcpy(at, args[i].text, n);
      r->args[i].text = at;
      at += n;
    }
  }
  ++e->reports;
  return r;
}

}  // namespace

void bserror(Engine* e, int number, Token* token, const int* symbols, int nsymbols) {
  if (e->ops == nullptr || e->ops->report == nullptr) return;
  ReportArg local[48];
  int argc = nsymbols < 48 ? nsymbols : 48;
  for (int i = 0; i < argc; ++i) local[i] = ReportArg{2, symbols[i] + e->t.symbol_offset, nullptr};
  Report* r = make(e, e->t.report_base + number, local, argc);
  e->ops->report(e->user, r->code, 0, token, r);
}

void trace_event(Engine* e, int event, const char* text, int number) {
  if (!e->t.trace || e->ops == nullptr || e->ops->trace == nullptr) return;
  ReportArg args[2];
  int argc = 0;
  if (event > 23) {
    event = kTraceOther;
  } else {
    if (text != nullptr) args[argc++] = ReportArg{1, 0, text};
    if (number >= 0) args[argc++] = ReportArg{2, number, nullptr};
  }
  Report* r = make(e, e->t.report_base + event, args, argc);
  e->ops->trace(e->user, r->code, 0, nullptr, r);
}

void bsrelease(Report* r) {
  if (r == nullptr) return;
  Engine* e = r->engine;
  mem_free(e, r);
  --e->reports;
  if (e->state == kEnded && e->reports == 0 && e->bitmap_freed) free_record(e);
}

int bsargc(const Report* r) { return r->argc; }

int bsarg(const Report* r, int i, void* buf, std::size_t size, int* kind, std::size_t* len) {
  if (i < 0 || i >= r->argc) return 1;
  const ReportArg& a = r->args[i];
  *kind = a.kind;
  if (a.kind == 2) {
    *len = sizeof(std::int32_t);
    if (size < sizeof(std::int32_t)) return 1;
    std::memcpy(buf, &a.number, sizeof(std::int32_t));
    return 0;
  }
  *len = std::strlen(a.text);
  if (size < *len + 1) return 1;
  std::memcpy(buf, a.text, *len + 1);
  return 0;
}

int bsargs(const Report* r, plat::Arg* out, char* numbuf) {
  constexpr int kMost = 30;
  int n = r->argc <= kMost ? r->argc : kMost - 1;
  for (int i = 0; i < n; ++i) {
    const ReportArg& a = r->args[i];
    if (a.kind == 2) {
      char* slot = numbuf + 12 * i;
      std::snprintf(slot, 12, "%d", static_cast<int>(a.number));
      out[i] = plat::arg_text(slot);
    } else {
      out[i] = plat::arg_text(a.text);
    }
  }
  if (r->argc > kMost) out[n++] = plat::arg_text("...");
  return n;
}

}  // namespace bs

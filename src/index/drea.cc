// The NOOP ENGINE (see drea.h): every operation prints a trace of its call;
// populate prints each document and token of the lexer; the query hands a
// result handler thirty made-up hits.  Nothing is stored anywhere.
#include "index/drea.h"

#include <cstdio>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drum.h"
#include "lexer/drl.h"

namespace {

constexpr const char* kDreaName = "NOOP ENGINE";
constexpr std::size_t kDreaKeySize = 257;        // key buffer of populate
constexpr std::size_t kDreaLabelSize = 61;       // a token's label: at most 60 bytes
constexpr std::uint32_t kDreaClassHandler = 11;  // result handler

// Slots of the result handler that the query calls.
using DreaAddKeys = int (*)(void* h, std::int32_t n, const char* const* keys, const std::uint8_t* scores);
using DreaFinish = int (*)(void* h);
using DreaAddIds = int (*)(void* h, std::int32_t n, const std::uint32_t* ids, const std::uint8_t* scores);
constexpr int kDreaHandlerAddKeys = 1;
constexpr int kDreaHandlerFinish = 2;
constexpr int kDreaHandlerAddIds = 5;

DreaEngine* self(void* e) { return static_cast<DreaEngine*>(e); }

// The stream of the trace (see drea.h).
plat::File* stream(KernelHandle* kh) { return kh->trace != nullptr ? kh->trace : kh->out; }

// "TEST ENGINE: name", then the template line; `single` ends it with one
// line feed instead of two (bind and LIKE expansion).
void header(DreaEngine* e, const char* name, bool single = false) {
  KernelHandle* kh = e->kh;
  dracnprint(kh, stream(kh), "TEST ENGINE: %(1)s \n", {plat::arg_text(name)});
  const std::int32_t cls = static_cast<std::int32_t>(e->engine.head.cls);
  const std::int32_t obj = static_cast<std::int32_t>(e->engine.head.obj);
  dracnprint(kh, stream(kh),
             single ? "class = %(1)s, obj = %(2)s, name = %(3)s \n" : "class = %(1)s, obj = %(2)s, name = %(3)s \n\n",
             {plat::arg_int(cls), plat::arg_int(obj), plat::arg_text(e->engine.head.name)});
}

int dreabnd(void* e, std::int32_t policy_id, std::int32_t pref_id, void*) {
  DreaEngine* en = self(e);
  header(en, "dreabnd", true);
  en->policy_id = policy_id;
  en->pref_id = pref_id;
  dracnprint(en->kh, stream(en->kh), "cid = %(1)s, prfid = %(2)s  \n\n",
             {plat::arg_int(policy_id), plat::arg_int(pref_id)});
  return 0;
}

int dreabegx(void* e, std::int32_t, std::int32_t, char) {
  header(self(e), "dreabegx");
  return 0;
}

// The label of a token of a printable type into `label`; false for a type
// that has none (the caller keeps the previous label).
bool label_of(const DrlToken& t, char* label) {
  const char* text = nullptr;
  switch (t.type) {
    case kDrlTypeWord:
    case kDrlTypeNumber:
    case kDrlTypeMixed: text = t.text != nullptr ? t.text : ""; break;
    case kDrlTypeNone: text = "_NULL"; break;
    case kDrlTypeSentence: text = "_EOS"; break;
    case kDrlTypeParagraph: text = "_EOP"; break;
    case kDrlTypeEnd: text = "_EOD"; break;
    default: return false;
  }
  std::strncpy(label, text, kDreaLabelSize - 1);
  label[kDreaLabelSize - 1] = '\0';
  return true;
}

// Prints the tokens of the lexer's current document until its type-7
// token.  0; the token call's result when it failed.
int print_tokens(DreaEngine* e, DrlLexer* lexer) {
  KernelHandle* kh = e->kh;
  char label[kDreaLabelSize] = {};
  for (;;) {
    DrlToken* toks = nullptr;
    int count = 0;
    const int rc = lexer->ops.tokens(lexer, 0, &toks, &count);
    if (rc != 0 && rc != 2) {
      dracnprint(kh, stream(kh), "\n\n *** DREA: TOKEN ERROR  rc = %(1)s\n\n", {plat::arg_int(rc)});
      return rc;
    }
    bool ended = false;
    for (int i = 0; i < count; ++i) {
      const DrlToken& t = toks[i];
      if (!label_of(t, label))
        dracnprint(kh, stream(kh), "   %(1)s : BAD TOKEN TYPE %(2)s \n",
                   {plat::arg_text("dreapopx"), plat::arg_int(t.type)});
      dracnprint(kh, stream(kh), "%(1)-20s : %(2)02s %(3)02s %(4)02s %(5)05s\n",
                 {plat::arg_text(label), plat::arg_int(t.type), plat::arg_int(t.length), plat::arg_int(t.flag),
                  plat::arg_int(t.offset)});
      if (t.type == kDrlTypeEnd) ended = true;
    }
    // A batch answered 2 ends with the type-7 token; an empty batch
    // answered 0 would never end the document, so it ends it too.
    if (ended || rc == 2 || count == 0) return 0;
  }
}

int dreapopx(void* e, void* lexer_obj, void*, void*, std::int32_t, std::int32_t, char) {
  DreaEngine* en = self(e);
  KernelHandle* kh = en->kh;
  header(en, "dreapopx");
  auto* lexer = static_cast<DrlLexer*>(lexer_obj);
  std::int32_t total = 0;
  lexer->ops.precount(lexer, &total);
  dracnprint(kh, stream(kh), "Precount = %(1)d\n", {plat::arg_int(total)});
  char key[kDreaKeySize] = {};
  for (;;) {
    std::int32_t op = 0;
    char* k = nullptr;
    const int rc = lexer->ops.start(lexer, &op, &k);
    if (rc == 1) {
      dracnprint(kh, stream(kh), "\n\n *** DREA: FETCH ERROR rc = %(1)s\n\n", {plat::arg_int(rc)});
      return rc;
    }
    if (rc == 2 || op == 4) {
      dracnprint(kh, stream(kh), "\nEND OF ROWS\n\n");
      return 0;
    }
    if (k != nullptr) {
      std::strncpy(key, k, sizeof key - 1);
      key[sizeof key - 1] = '\0';
    }
    dracnprint(kh, stream(kh), "\nFETCH : key = %(1)s, op = %(2)s \n", {plat::arg_text(key), plat::arg_int(op)});
    if (const int trc = print_tokens(en, lexer); trc != 0) return trc;
    dracnprint(kh, stream(kh), "\nEND OF FETCH\n");
    std::memset(key, 0, sizeof key);
  }
}

int dreaendx(void* e, std::int32_t, char) {
  header(self(e), "dreaendx");
  return 0;
}

int dreadrpx(void* e, std::int32_t) {
  header(self(e), "dreadrpx");
  return 0;
}

int dreatrnx(void* e) {
  header(self(e), "dreatrnx");
  return 0;
}

int dreabnox(void* e, std::int32_t, std::int32_t) {
  header(self(e), "dreabnox");
  return 0;
}

int dreaoptx(void* e, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  header(self(e), "dreaoptx");
  return 0;
}

int dreaenox(void* e, std::int32_t) {
  header(self(e), "dreaenox");
  return 0;
}

int dreaqry(void* e, void*, void* handler, void*, std::int32_t idflag, std::int32_t, std::int32_t, const char*,
            std::int32_t, std::int32_t, std::int32_t) {
  DreaEngine* en = self(e);
  KernelHandle* kh = en->kh;
  header(en, "dreaqry");
  std::uint8_t scores[kDreaHits];
  dreascores(scores);
  std::uint32_t ids[kDreaHits];
  char texts[kDreaHits][12];
  const char* keys[kDreaHits];
  for (int i = 0; i < kDreaHits; ++i) {
    ids[i] = static_cast<std::uint32_t>(i + 1);
    std::snprintf(texts[i], sizeof texts[i], "%d", i);
    keys[i] = texts[i];
  }
  int rc =
      idflag != 0
          ? drdslot<DreaAddIds>(handler, kDreaClassHandler, kDreaHandlerAddIds)(handler, kDreaHits, ids, scores)
          : drdslot<DreaAddKeys>(handler, kDreaClassHandler, kDreaHandlerAddKeys)(handler, kDreaHits, keys, scores);
  if (rc == 2) rc = 0;  // the handler has enough: no failure
  if (rc == 0) rc = drdslot<DreaFinish>(handler, kDreaClassHandler, kDreaHandlerFinish)(handler);
  if (rc != 0) {
    dracnprint(kh, stream(kh), "\n\n ***** ERROR (RESULTER) rc = %(1)s\n\n", {plat::arg_int(rc)});
    return rc;
  }
  dracnprint(kh, stream(kh), "END OF QUERY\n\n");
  return 0;
}

// Stored-query and one-document operations: not served, nothing pushed.
int dreasqst(void*, const char*, const char*, const char*, void*, std::int32_t) { return 1; }
int dreasqdr(void*, const char*, const char*, std::int32_t) { return 1; }
int dreasqrf(void*, const char*, const char*, void*, std::int16_t) { return 1; }
int dreasqpg(void*, const char*) { return 1; }
int dreasqck(void*, const char*, const char*, char*, std::int16_t, const char*) { return 1; }
int dreahqry(void*, void*, void*, void*, void*, const char*, void*, std::int32_t) { return 1; }
int dreansup(void*) { return 1; }

int drealik(void* e, const char* const* patterns, std::int32_t npatterns, void*, void*, std::int32_t*,
            std::int32_t max) {
  DreaEngine* en = self(e);
  header(en, "drealik", true);
  const char* first = npatterns > 0 && patterns != nullptr && patterns[0] != nullptr ? patterns[0] : "";
  dracnprint(en->kh, stream(en->kh), "noinw=%(1)s, inw[0]=%(2)s, maxoutw=%(3)s \n\n",
             {plat::arg_int(npatterns), plat::arg_text(first), plat::arg_int(max)});
  return 0;
}

int dreacls(void*) { return 0; }

int dreafree(void* e) {
  DreaEngine* en = self(e);
  drumfree(en->kh, en->kh->heaps, en->heap, &en);
  return 0;
}

constexpr DreOps kDreaOps = {
    dreabnd,  dreabegx, dreapopx, dreaendx, dreadrpx, dreatrnx, dreabnox, dreaoptx, dreaenox, dreaqry,
    dreasqst, dreasqdr, dreasqrf, dreasqpg, dreasqck, dreahqry, dreansup, drealik,  dreacls,  dreafree,
};

}  // namespace

void dreascores(std::uint8_t scores[kDreaHits]) {
  std::uint32_t s = 67;
  for (int i = 0; i < kDreaHits; ++i) {
    scores[i] = static_cast<std::uint8_t>((57u * s + 13u) % 50u + 50u);
    s *= 12345u;  // modulo 2^32 by unsigned arithmetic
  }
}

void* dreacreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<DreaEngine>(kh, heap, [](DreaEngine& m) {
    m.engine.head = DrdTemplate{kDrdClassEngine, kDreObjNoop2, kDreaName};
    m.engine.ops = kDreaOps;
    m.policy_id = 0;
    m.pref_id = -1;
  });
}

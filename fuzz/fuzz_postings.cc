// libFuzzer target: the posting-list codec, in two ways.
//
// The first byte of an input picks the coding scheme (bit 0) and the way
// (bit 1).
//
// Decoding (bit 1 clear): byte 1 says how many of the following bytes are
// a program of reader calls; the rest is a stored list, held in a buffer of
// exactly its length so that a read past it is a sanitizer report.  The
// program's calls (drebcskip, drebcfreq, drebcwgt, drebcpos with targets,
// attached lists given or not) run first, then the list is walked to its
// end.  Whatever the bytes, every call must answer 0, 2 or 1 with the
// error pushed, a failed reader must stay failed, and the walk must end.
//
// Round trip (bit 1 set): bits 2 and 3 pick the size of the list
// manager's first piece (16, 5, 4 or 64 bytes); the rest describes
// occurrences (document and position deltas of 1 to 4 bytes, attached
// values, now and then one the scheme cannot hold).  They are written,
// ended and flattened, then read back through every reader: the
// documents, positions, attached values, counts and sums must be those
// written, and an occurrence the writer refused must leave the list as it
// was.  A difference aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "index/drebc.h"
#include "kernel/dreul.h"
#include "kernel/drue.h"

namespace {

KernelHandle* kh = nullptr;  // the run's kernel handle

// Reads the input's bytes in order; past the end every read gives 0.
struct Bytes {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::uint32_t number(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{byte()} << (8 * i);
    return v;
  }
};

// Aborts with a message: a wrong result is a finding.
[[noreturn]] void wrong(const char* what) {
  std::fprintf(stderr, "posting list: %s\n", what);
  std::abort();
}

// A result of a reader call: 0 or 2 with nothing pushed, 1 with an error
// pushed.
void check(int rc, int before) {
  if (rc != 0 && rc != 1 && rc != 2) wrong("a reader answered neither 0, 1 nor 2");
  if ((rc == 1) != (druecount(kh) > before)) wrong("a reader's failure and the error stack disagree");
}

// The target a program byte asks for: 0, around the reader's current
// value, or one of the extremes.
std::uint32_t target(std::uint8_t op, std::uint32_t current) {
  switch ((op >> 3) & 7) {
    case 0: return 0;
    case 1: return current;
    case 2: return current + 1;
    case 3: return current + 16;
    case 4: return current + 4096;
    case 5: return 0xFFFFFFFFu;
    case 6: return 0x80000000u;
    default: return current - 1;
  }
}

void decode(int scheme, Bytes in) {
  const std::size_t steps = in.byte() % 32;
  std::vector<std::uint8_t> program;
  for (std::size_t i = 0; i < steps && in.n > 0; ++i) program.push_back(in.byte());
  // The list in a buffer of its own, exactly as long as the list.
  std::uint8_t* list = static_cast<std::uint8_t*>(std::malloc(in.n > 0 ? in.n : 1));
  if (in.n > 0) std::memcpy(list, in.p, in.n);
  const auto length = static_cast<std::uint32_t>(in.n);

  DrebcReader r;
  int before = druecount(kh);
  int rc = drebcopen(kh, &r, list, length);
  check(rc, before);
  if (rc != 0) {
    std::free(list);
    return;
  }
  DrebcAttached l1{}, l2{};
  bool failed = false;
  auto call = [&](std::uint8_t op) {
    before = druecount(kh);
    std::uint32_t pair[2] = {0, 0};
    std::uint32_t doc = 0;
    DrebcEntry e{0, 0, (op & 0x40) ? &l1 : nullptr, (op & 0x80) ? &l2 : nullptr};
    switch (op & 3) {
      case 0: rc = drebcskip(&r, scheme, &doc, target(op, r.doc)); break;
      case 1: rc = drebcfreq(&r, scheme, pair, target(op, r.doc)); break;
      case 2: rc = drebcwgt(&r, scheme, pair, target(op, r.doc)); break;
      default: rc = drebcpos(&r, scheme, &e, target(op, r.pos)); break;
    }
    check(rc, before);
    if (failed && rc != 1) wrong("a failed reader answered again");
    if (rc == 1) failed = true;
    if (l1.count > kDrebcAttachedMax || l2.count > kDrebcAttachedMax) wrong("an attached list overran");
    return rc;
  };
  for (std::uint8_t op : program) call(op);
  // The rest of the list, document by document: every call but the last
  // drebcpos of a document takes at least one nibble, so a list of n bytes
  // ends within 4n + 4 calls.
  const std::size_t most = 4 * static_cast<std::size_t>(length) + 4;
  std::size_t calls = 0;
  for (; calls < most && !failed; ++calls) {
    if (call(0x40 | 0x80) != 0) break;  // skip to the next document
    for (; calls < most && call(0x40 | 0x80 | 3) == 0; ++calls) {
    }
    if (failed) break;
  }
  if (calls >= most) wrong("a walk did not end");
  std::free(list);
}

// One written occurrence as it must read back.
struct Written {
  std::uint32_t doc, pos;
  std::vector<std::uint16_t> l1, l2;
};

void roundtrip(int scheme, std::uint8_t mode, Bytes in) {
  static const std::uint16_t kFirst[] = {16, 5, 4, 64};
  DreulSettings settings{kDreulLight, kFirst[(mode >> 2) & 3]};
  DreulManager* lm = nullptr;
  if (dreulcreate(kh, kh->session_heap, &settings, &lm) != 0) fuzzsupport::die("list manager");

  DrebcWriter w;
  drebcsetup(&w);
  std::vector<Written> written;
  std::uint32_t doc = 0, pos = 0;
  const std::uint32_t limit = kDrebcAttachedLimit[static_cast<std::size_t>(scheme)];
  for (int n = 0; in.n > 0 && n < 4096; ++n) {
    const std::uint8_t h = in.byte();
    std::uint32_t d = doc, p = pos;
    if ((h & 1) || doc == 0) {
      // A new document; the list's first occurrence always starts one.
      d = doc + in.number(1 + ((h >> 1) & 3));
      if (d == doc) ++d;  // a new document: its id differs
      p = 0;
    }
    p += in.number(1 + ((h >> 3) & 3));
    DrebcAttached a1{}, a2{};
    const std::uint8_t counts = (h & 0x20) ? in.byte() : 0;
    a1.count = counts & 15;
    a2.count = (counts >> 4) & 15;
    if ((h & 0x40) && counts == 0xFF) a1.count = kDrebcAttachedMax + 1;  // one too many
    bool refused = a1.count > kDrebcAttachedMax;
    for (DrebcAttached* a : {&a1, &a2}) {
      for (std::int32_t i = 0; i < a->count && i < kDrebcAttachedMax; ++i) {
        std::uint32_t v = in.number(2);
        if (!(h & 0x80)) v %= limit + 1;
        if (v > limit) refused = true;
        a->values[i] = static_cast<std::uint16_t>(v);
      }
    }
    if (a1.count > kDrebcAttachedMax) a1.count = kDrebcAttachedMax + 1;
    DrebcEntry e{d, p, a1.count ? &a1 : nullptr, a2.count ? &a2 : nullptr};
    const std::uint32_t length = w.length;
    const int before = druecount(kh);
    const int rc = drebcput(kh, lm, &w, scheme, &e, nullptr);
    if (refused) {
      if (rc != 1 || druecount(kh) == before) wrong("a value the scheme cannot hold was taken");
      if (w.length != length || w.prevdoc != doc || w.prevpos != pos) wrong("a refused occurrence changed the list");
      drueclear(kh);
      continue;
    }
    if (rc != 0) wrong("an occurrence was refused");
    written.push_back(Written{d, p, std::vector<std::uint16_t>(a1.values, a1.values + a1.count),
                              std::vector<std::uint16_t>(a2.values, a2.values + a2.count)});
    doc = d;
    pos = p;
  }
  if (drebcend(kh, lm, &w) != 0) wrong("the list could not be ended");
  std::vector<std::uint8_t> flat(w.length);
  std::uint32_t length = 0, first = 0;
  const int rc = drebcflat(kh, lm, &w, scheme, flat, &length, &first);
  if (written.empty()) {
    if (rc != 1) wrong("an empty list was flattened");
    lm->methods.free(lm);
    return;
  }
  if (rc != 0 || length != flat.size() || first != written.front().doc) wrong("flattening");
  if (!flat.empty()) {
    // One byte short is refused.
    std::vector<std::uint8_t> small(flat.size() - 1);
    if (drebcflat(kh, lm, &w, scheme, small, &length, &first) != 1) wrong("a short buffer took the list");
    drueclear(kh);
  }
  lm->methods.free(lm);

  // Back through drebcskip and drebcpos.
  std::uint8_t* list = static_cast<std::uint8_t*>(std::malloc(flat.size()));
  std::memcpy(list, flat.data(), flat.size());
  const auto size = static_cast<std::uint32_t>(flat.size());
  DrebcReader r, rf, rw;
  if (drebcopen(kh, &r, list, size) != 0 || drebcopen(kh, &rf, list, size) != 0 || drebcopen(kh, &rw, list, size) != 0)
    wrong("open");
  std::size_t i = 0;
  while (i < written.size()) {
    std::uint32_t id = 0;
    if (drebcskip(&r, scheme, &id, 0) != 0 || id != written[i].doc) wrong("document id");
    std::uint32_t count = 0, sum = 0;
    // Consecutive occurrences of one id are one document.
    const std::uint32_t here = written[i].doc;
    for (; i < written.size() && written[i].doc == here; ++i, ++count) {
      DrebcAttached a1{}, a2{};
      DrebcEntry e{0, 0, &a1, &a2};
      if (drebcpos(&r, scheme, &e, 0) != 0 || e.pos != written[i].pos) wrong("position");
      if (std::vector<std::uint16_t>(a1.values, a1.values + a1.count) != written[i].l1 ||
          std::vector<std::uint16_t>(a2.values, a2.values + a2.count) != written[i].l2)
        wrong("attached values");
      for (std::uint16_t v : written[i].l2) sum += v;
    }
    DrebcEntry e{0, 0, nullptr, nullptr};
    if (drebcpos(&r, scheme, &e, 0) != 2) wrong("the document went on");
    std::uint32_t f[2] = {0, 0}, g[2] = {0, 0};
    if (drebcfreq(&rf, scheme, f, 0) != 0 || f[0] != here || f[1] != count) wrong("occurrence count");
    if (drebcwgt(&rw, scheme, g, 0) != 0 || g[0] != here || g[1] != sum) wrong("list-2 sum");
  }
  if (drebcskip(&r, scheme, nullptr, 0) != 2) wrong("the list went on");
  std::uint32_t f[2];
  if (drebcfreq(&rf, scheme, f, 0) != 2 || drebcwgt(&rw, scheme, f, 0) != 2) wrong("the list went on");
  if (druecount(kh) != 0) wrong("an error was pushed");
  std::free(list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const int scheme = mode & 1;
  Bytes in{data + 1, size - 1};
  if (mode & 2) {
    roundtrip(scheme, mode, in);
  } else {
    decode(scheme, in);
  }
  fuzzsupport::reset(kh);
  return 0;
}

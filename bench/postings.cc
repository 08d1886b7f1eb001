// Posting-list codec benchmark: encode and decode rates of the nibble codec
// (drebc) on the postings of a real corpus, beside a plain varint codec
// written here, in one run.
//
//   bench_postings LOADFILE
//
// LOADFILE holds documents between "<TEXTSTART: ...>" and "<TEXTEND>"
// lines (bench/gcide_docs.py writes it; bench/postings runs the whole
// thing).  A simple tokenizer cuts each document into words of letters,
// upper-cased; a small stop list of common English words plays the
// indexing loop's part: stop words are counted in the positions and go into
// the attached lists of their neighbours (list 1: the stop words before a
// word, list 2: those after it), at most 32 each.
//
// Encoding appends every occurrence, in document order, to its word's list
// (drebcput over list-manager pieces, as the indexing loop does), then ends
// and flattens each list into one buffer.  The varint codec appends the same
// occurrences to one growing byte vector per word, each as LEB128 numbers
// (document delta, 0 for the same document; position delta; list-1 count
// and values; list-2 count and values), then copies each into one buffer.
// Decoding reads every occurrence of every list back with its attached
// values.  Both decoders sum what they read, and the sums must agree.
// Each phase runs three times; the best time counts.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu_time.h"
#include "index/drebc.h"
#include "kernel/dracn.h"
#include "kernel/dreul.h"

namespace {

// One occurrence of the corpus: its word and entry; attached values live in
// one shared array.
struct Occurrence {
  std::uint32_t word;  // word number
  std::uint32_t doc;   // document id, from 1
  std::uint32_t pos;   // position, from 1, stop words counted
  std::uint32_t vals;  // index of the first attached value
  std::uint8_t n1;     // list-1 values
  std::uint8_t n2;     // list-2 values (they follow list 1's)
};

struct Corpus {
  std::vector<Occurrence> occ;      // in document order
  std::vector<std::uint16_t> vals;  // attached values
  std::uint32_t words = 0;          // distinct indexed words
  std::uint32_t docs = 0;
  std::uint64_t text_bytes = 0;
};

const char* const kStopWords[] = {"THE", "OF", "AND", "A",    "TO",   "IN", "IS", "AS", "OR",   "BY",
                                  "AN",  "BE", "FOR", "WITH", "THAT", "IT", "ON", "AT", "FROM", "WHICH"};

// Tokenizes the documents of the load file and builds the occurrences the
// indexing loop would write.
bool read_corpus(const char* path, Corpus* c) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::unordered_map<std::string, std::uint32_t> words;
  std::unordered_map<std::string, std::uint16_t> stop;
  for (std::uint16_t i = 0; i < std::size(kStopWords); ++i) stop[kStopWords[i]] = i + 1;

  std::string line;
  std::string token;
  bool inside = false;
  std::uint32_t pos = 0;
  std::vector<std::uint16_t> before;  // stop words since the last word
  long pending = -1;                  // occurrence whose list 2 is still open
  auto close_pending = [&] {
    if (pending >= 0) {
      Occurrence& o = c->occ[pending];
      o.n2 = static_cast<std::uint8_t>(std::min<std::size_t>(before.size(), kDrebcAttachedMax));
      c->vals.insert(c->vals.end(), before.begin(), before.begin() + o.n2);
    }
  };
  auto word_done = [&] {
    if (token.empty()) return;
    ++pos;
    auto s = stop.find(token);
    if (s != stop.end()) {
      before.push_back(s->second);
    } else {
      close_pending();
      auto [it, fresh] = words.try_emplace(token, c->words);
      if (fresh) ++c->words;
      Occurrence o{it->second, c->docs, pos, static_cast<std::uint32_t>(c->vals.size()), 0, 0};
      o.n1 = static_cast<std::uint8_t>(std::min<std::size_t>(before.size(), kDrebcAttachedMax));
      c->vals.insert(c->vals.end(), before.begin(), before.begin() + o.n1);
      c->occ.push_back(o);
      pending = static_cast<long>(c->occ.size()) - 1;
      before.clear();
    }
    token.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("<TEXTSTART", 0) == 0) {
      inside = true;
      ++c->docs;
      pos = 0;
      before.clear();
      pending = -1;
      continue;
    }
    if (line.rfind("<TEXTEND>", 0) == 0) {
      word_done();
      close_pending();
      inside = false;
      continue;
    }
    if (!inside) continue;
    c->text_bytes += line.size() + 1;
    for (unsigned char ch : line) {
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
        token.push_back(static_cast<char>(ch >= 'a' ? ch - 32 : ch));
      } else {
        word_done();
      }
    }
    word_done();
  }
  return !c->occ.empty();
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// ---------------------------------------------------------------------------
// The nibble codec.

struct NibbleRun {
  std::vector<std::uint8_t> out;       // all flattened lists
  std::vector<std::uint32_t> offsets;  // list w at offsets[w], offsets[w + 1] its end
};

bool nibble_encode(KernelHandle* kh, const Corpus& c, int scheme, NibbleRun* run) {
  DreulSettings s{kDreulLight, 16};  // the indexing loop's first piece size
  DreulManager* lm = nullptr;
  if (dreulcreate(kh, kh->session_heap, &s, &lm) != 0) return false;
  // Writers must stay where they are while their lists are inline.
  std::vector<DrebcWriter> writers(c.words);
  for (DrebcWriter& w : writers) drebcsetup(&w);
  DrebcAttached l1{}, l2{};
  for (const Occurrence& o : c.occ) {
    l1.count = o.n1;
    l2.count = o.n2;
    std::memcpy(l1.values, &c.vals[o.vals], o.n1 * sizeof(std::uint16_t));
    std::memcpy(l2.values, &c.vals[o.vals + o.n1], o.n2 * sizeof(std::uint16_t));
    DrebcEntry e{o.doc, o.pos, &l1, &l2};
    if (drebcput(kh, lm, &writers[o.word], scheme, &e, nullptr) != 0) return false;
  }
  std::size_t total = 0;
  for (DrebcWriter& w : writers) {
    if (drebcend(kh, lm, &w) != 0) return false;
    total += w.length;
  }
  run->out.resize(total);
  run->offsets.assign(1, 0);
  std::uint32_t at = 0;
  for (DrebcWriter& w : writers) {
    std::uint32_t length = 0, first = 0;
    std::span<std::uint8_t> dest(run->out.data() + at, w.length);
    if (drebcflat(kh, lm, &w, scheme, dest, &length, &first) != 0) return false;
    at += length;
    run->offsets.push_back(at);
  }
  lm->methods.free(lm);
  return true;
}

bool nibble_decode(KernelHandle* kh, const NibbleRun& run, int scheme, std::uint64_t* sum, std::uint64_t* postings) {
  DrebcAttached l1{}, l2{};
  DrebcEntry e{0, 0, &l1, &l2};
  for (std::size_t w = 0; w + 1 < run.offsets.size(); ++w) {
    DrebcReader r;
    drebcopen(kh, &r, run.out.data() + run.offsets[w], run.offsets[w + 1] - run.offsets[w]);
    std::uint32_t doc = 0;
    int rc;
    while ((rc = drebcskip(&r, scheme, &doc, 0)) == 0) {
      while ((rc = drebcpos(&r, scheme, &e, 0)) == 0) {
        *sum += doc + e.pos;
        for (int i = 0; i < l1.count; ++i) *sum += l1.values[i];
        for (int i = 0; i < l2.count; ++i) *sum += l2.values[i];
        ++*postings;
      }
      if (rc != 2) return false;
    }
    if (rc != 2) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The plain varint codec.

void put_varint(std::vector<std::uint8_t>& b, std::uint32_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t get_varint(const std::uint8_t*& p) {
  std::uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    std::uint8_t b = *p++;
    v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

struct VarintRun {
  std::vector<std::uint8_t> out;
  std::vector<std::uint32_t> offsets;
};

void varint_encode(const Corpus& c, VarintRun* run) {
  std::vector<std::vector<std::uint8_t>> lists(c.words);
  std::vector<std::uint32_t> prevdoc(c.words, 0), prevpos(c.words, 0);
  for (const Occurrence& o : c.occ) {
    std::vector<std::uint8_t>& b = lists[o.word];
    put_varint(b, o.doc - prevdoc[o.word]);
    if (o.doc != prevdoc[o.word]) prevpos[o.word] = 0;
    put_varint(b, o.pos - prevpos[o.word]);
    prevdoc[o.word] = o.doc;
    prevpos[o.word] = o.pos;
    put_varint(b, o.n1);
    for (int i = 0; i < o.n1; ++i) put_varint(b, c.vals[o.vals + i]);
    put_varint(b, o.n2);
    for (int i = 0; i < o.n2; ++i) put_varint(b, c.vals[o.vals + o.n1 + i]);
  }
  std::size_t total = 0;
  for (const auto& b : lists) total += b.size();
  run->out.resize(total);
  run->offsets.assign(1, 0);
  std::uint32_t at = 0;
  for (const auto& b : lists) {
    std::memcpy(run->out.data() + at, b.data(), b.size());
    at += static_cast<std::uint32_t>(b.size());
    run->offsets.push_back(at);
  }
}

void varint_decode(const VarintRun& run, std::uint64_t* sum, std::uint64_t* postings) {
  std::uint16_t l1[256], l2[256];
  for (std::size_t w = 0; w + 1 < run.offsets.size(); ++w) {
    const std::uint8_t* p = run.out.data() + run.offsets[w];
    const std::uint8_t* end = run.out.data() + run.offsets[w + 1];
    std::uint32_t doc = 0, pos = 0;
    while (p < end) {
      std::uint32_t d = get_varint(p);
      if (d != 0) pos = 0;
      doc += d;
      pos += get_varint(p);
      std::uint32_t n1 = get_varint(p);
      for (std::uint32_t i = 0; i < n1; ++i) l1[i & 255] = static_cast<std::uint16_t>(get_varint(p));
      std::uint32_t n2 = get_varint(p);
      for (std::uint32_t i = 0; i < n2; ++i) l2[i & 255] = static_cast<std::uint16_t>(get_varint(p));
      *sum += doc + pos;
      for (std::uint32_t i = 0; i < n1; ++i) *sum += l1[i];
      for (std::uint32_t i = 0; i < n2; ++i) *sum += l2[i];
      ++*postings;
    }
  }
}

// ---------------------------------------------------------------------------

struct Figures {
  double encode = 1e30;  // best seconds
  double decode = 1e30;
  double encode_cpu = 1e30;  // best processor seconds
  double decode_cpu = 1e30;
  std::size_t bytes = 0;
  std::uint64_t sum = 0;
  std::uint64_t postings = 0;
};

void report(const char* name, const Figures& f, std::uint64_t postings) {
  double mb = static_cast<double>(f.bytes) / 1e6;
  std::printf(
      "%-16s %9.2f MB  encode %8.1f MB/s %7.2f M postings/s (cpu %.3f s)   decode %8.1f MB/s %7.2f M postings/s "
      "(cpu %.3f s)\n",
      name, mb, mb / f.encode, postings / f.encode / 1e6, f.encode_cpu, mb / f.decode, postings / f.decode / 1e6,
      f.decode_cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_postings LOADFILE\n");
    return 2;
  }
  Corpus c;
  if (!read_corpus(argv[1], &c)) {
    std::fprintf(stderr, "no documents read from %s\n", argv[1]);
    return 1;
  }
  KernelHandle* kh = nullptr;
  if (dracncreate(&kh) != 0) return 1;
  const std::uint64_t n = c.occ.size();
  std::printf("documents %u, %.1f MB of text, %u words, %llu postings, %zu attached values\n", c.docs,
              c.text_bytes / 1e6, c.words, static_cast<unsigned long long>(n), c.vals.size());

  Figures nib[2], var;
  for (int round = 0; round < 3; ++round) {
    for (int scheme = 0; scheme < 2; ++scheme) {
      NibbleRun run;
      double t0 = now(), c0 = benchtime::cpu_seconds();
      if (!nibble_encode(kh, c, scheme, &run)) {
        std::fprintf(stderr, "nibble encoding failed\n");
        return 1;
      }
      double t1 = now(), c1 = benchtime::cpu_seconds();
      std::uint64_t sum = 0, postings = 0;
      if (!nibble_decode(kh, run, scheme, &sum, &postings)) {
        std::fprintf(stderr, "nibble decoding failed\n");
        return 1;
      }
      double t2 = now(), c2 = benchtime::cpu_seconds();
      nib[scheme].encode = std::min(nib[scheme].encode, t1 - t0);
      nib[scheme].decode = std::min(nib[scheme].decode, t2 - t1);
      nib[scheme].encode_cpu = std::min(nib[scheme].encode_cpu, c1 - c0);
      nib[scheme].decode_cpu = std::min(nib[scheme].decode_cpu, c2 - c1);
      nib[scheme].bytes = run.out.size();
      nib[scheme].sum = sum;
      nib[scheme].postings = postings;
    }
    VarintRun run;
    double t0 = now(), c0 = benchtime::cpu_seconds();
    varint_encode(c, &run);
    double t1 = now(), c1 = benchtime::cpu_seconds();
    std::uint64_t sum = 0, postings = 0;
    varint_decode(run, &sum, &postings);
    double t2 = now(), c2 = benchtime::cpu_seconds();
    var.encode = std::min(var.encode, t1 - t0);
    var.decode = std::min(var.decode, t2 - t1);
    var.encode_cpu = std::min(var.encode_cpu, c1 - c0);
    var.decode_cpu = std::min(var.decode_cpu, c2 - c1);
    var.bytes = run.out.size();
    var.sum = sum;
    var.postings = postings;
  }
  for (int scheme = 0; scheme < 2; ++scheme) {
    if (nib[scheme].sum != var.sum || nib[scheme].postings != n || var.postings != n) {
      std::fprintf(stderr, "decoders disagree: scheme %d sum %llu, varint sum %llu\n", scheme,
                   static_cast<unsigned long long>(nib[scheme].sum), static_cast<unsigned long long>(var.sum));
      return 1;
    }
  }
  report("nibble scheme 0", nib[0], n);
  report("nibble scheme 1", nib[1], n);
  report("plain varint", var, n);
  std::printf("ratio nibble scheme 0 / varint: size %.2f, encode %.2f, decode %.2f (postings/s)\n",
              static_cast<double>(nib[0].bytes) / var.bytes, var.encode / nib[0].encode, var.decode / nib[0].decode);
  dracndestroy(&kh);
  return 0;
}

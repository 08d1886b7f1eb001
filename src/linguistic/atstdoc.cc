// The document stream (see atst.h): layout detection, the paragraph cut
// and the loop that hands paragraphs to the analysis.
//
// atstDoc reads the detection sample into the front of one buffer that is
// a whole number of chunks long; the chunked reader then hands those bytes
// out first and refills the buffer from its start as it empties, so every
// byte of the document is read once and copied once, into the paragraph
// buffer.
//
//   buffer  [ sample, read chunk after chunk | rest of the last chunk ]
//            ^ pos                            ^ fill
#include <cstring>

#include "linguistic/ata.h"
#include "linguistic/atst.h"
#include "linguistic/sat.h"

namespace {

AtstAnalysis g_analysis = ataText;  // what atstDoc hands paragraphs to

bool end_punct(unsigned char c) {
  return c == '.' || c == '!' || c == '?' || c == ':' || c == ')' || c == ']' || c == '}' || c == '"' || c == '\'';
}
bool line_end(unsigned char c) { return c == '\n' || c == '\r'; }
bool blank_or_tab(unsigned char c) { return c == ' ' || c == '\t'; }
bool white(unsigned char c) { return blank_or_tab(c) || line_end(c) || c == '\f' || c == '\v'; }

// A paragraph cut at the buffer's size ends after its last white space
// when the word it cut began at most this many bytes before the cut: the
// word's bytes are read again as the start of the next paragraph, so that
// no word reaches the analysis in two pieces.  A longer run without white
// space is cut where the buffer ends.
constexpr std::uint32_t kCarryMax = 256;

// The bytes of a cut word, handed out again before the reader's.
struct Carry {
  char bytes[kCarryMax];
  std::uint32_t n = 0;    // bytes held
  std::uint32_t pos = 0;  // next byte to hand out
};

// One paragraph being read: the buffer, the bytes stored, the counters.
struct ParaCut {
  char* para;               // paragraph buffer (kAtstParaBuffer bytes)
  std::uint32_t n;          // bytes stored
  std::uint32_t* consumed;  // bytes taken from the reader so far
  AtstReader* r;            // the chunked reader
  Carry* carry;             // a cut word's bytes, read first (or null)

  // The next byte; false at the end of the data (a 0xFF byte included,
  // which is not counted: the end consumes no byte).
  bool next(unsigned char* c) {
    if (carry != nullptr && carry->pos < carry->n) {
      *c = static_cast<unsigned char>(carry->bytes[carry->pos++]);
      ++*consumed;
      return true;
    }
    if (atstGetc(c, r) == 0 || *c == kAtstEnd) return false;
    ++*consumed;
    return true;
  }
  // Stores a byte; true when it was the buffer's last place (the cut).
  bool store(unsigned char c) {
    para[n++] = static_cast<char>(c);
    return n == kAtstParaMax;
  }
  int last() {
    para[n] = '\0';
    return kAtstParaLast;
  }
  int cut() {
    para[n] = '\0';
    return kAtstParaCut;
  }
  // A complete paragraph: layouts 2 and 3 place the terminator like a
  // byte, so one that takes the last place makes the paragraph a cut one.
  int complete(int layout) {
    para[n] = '\0';
    if ((layout == kAtstIndented || layout == kAtstLines) && n + 1 == kAtstParaMax) return kAtstParaCut;
    return kAtstParaComplete;
  }
};

}  // namespace

void atstSetAnalysis(AtstAnalysis analysis) { g_analysis = analysis != nullptr ? analysis : ataText; }

int atstLayout(const char* text, std::uint32_t length) {
  std::uint32_t votes[4] = {0, 0, 0, 0};
  if (length >= 2) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const std::uint32_t last = length - 1;
    std::uint32_t i = 0;
    while (i < last) {
      if (!end_punct(t[i])) {
        ++i;
        continue;
      }
      std::uint32_t j = i + 1;
      while (j < last && blank_or_tab(t[j])) ++j;
      if (line_end(t[j]) && j < last) {
        const unsigned char v = t[j + 1];
        ++votes[line_end(v) ? 1 : blank_or_tab(v) ? 2 : 3];
        i = j + 1;  // the voting byte is examined like any other
      } else {
        i = j;  // no line end: go on at the byte reached (or stop at the last)
      }
    }
  }
  int best = 1;
  for (int k = 2; k <= 3; ++k)
    if (votes[k] > votes[best]) best = k;
  return best;
}

namespace {

// atstPara, with the bytes of a word cut before read first.
int read_para(char* para, std::uint32_t* consumed, std::uint32_t* start, int layout, AtstReader* r, Carry* carry) {
  ParaCut p{para, 0, consumed, r, carry};
  unsigned char c = 0;
  // Line ends, blanks and tabs before the paragraph.
  do {
    if (!p.next(&c)) {
      *start = *consumed;
      return p.last();
    }
  } while (line_end(c) || blank_or_tab(c));
  *start = *consumed - 1;

  // c is the byte to examine next; every branch stores it first.
  for (;;) {
    if (p.store(c)) return p.cut();
    if (end_punct(c)) {
      // Further end punctuation, blanks and tabs belong to the sentence end;
      // the first other byte decides by layout.
      for (;;) {
        if (!p.next(&c)) return p.last();
        if (!end_punct(c) && !blank_or_tab(c)) break;
        if (p.store(c)) return p.cut();
      }
      if (!line_end(c)) continue;  // examined like any other byte
      if (p.store(c)) return p.cut();
      if (layout == kAtstLines) return p.complete(layout);
      if (!p.next(&c)) return p.last();
      const bool done = layout == kAtstIndented ? blank_or_tab(c) : line_end(c);
      if (p.store(c)) return p.cut();
      if (done) return p.complete(layout);
    } else if (line_end(c)) {
      // A line end elsewhere: a second one completes the paragraph.
      if (!p.next(&c)) return p.last();
      const bool done = line_end(c);
      if (p.store(c)) return p.cut();
      if (done) return p.complete(layout);
    }
    // The byte after a line end that did not complete the paragraph was
    // stored without being examined; examining resumes after it.
    if (!p.next(&c)) return p.last();
  }
}

// The length a paragraph cut at the buffer's size keeps: up to and with
// its last white space, when the word after it is at most kCarryMax bytes
// (that word's bytes go into `carry`); else the whole buffer.
std::uint32_t cut_at_word(char* para, Carry* carry) {
  std::uint32_t keep = kAtstParaMax;
  while (keep > kAtstParaMax - kCarryMax && !white(static_cast<unsigned char>(para[keep - 1]))) --keep;
  if (keep == kAtstParaMax || !white(static_cast<unsigned char>(para[keep - 1]))) return kAtstParaMax;
  carry->n = kAtstParaMax - keep;
  carry->pos = 0;
  std::memcpy(carry->bytes, para + keep, carry->n);
  para[keep] = '\0';
  return keep;
}

}  // namespace

int atstPara(char* para, std::uint32_t* consumed, std::uint32_t* start, int layout, AtstReader* r) {
  return read_para(para, consumed, start, layout, r, nullptr);
}

int atstDoc(AtiSession* session, void* user, int layout, std::uint32_t sample, AtaReader reader, AtaReceiver receiver,
            std::uint32_t chunk, std::uint32_t batch) {
  if (session == nullptr || reader == nullptr || receiver == nullptr) return kAtstMissing;
  if (sample == 0) sample = kAtstSample;
  if (chunk == 0) chunk = kAtstChunk;
  if (batch == 0) batch = kAtstBatch;
  // The buffer: the smallest whole number of chunks that holds the sample.
  const std::uint64_t size = (static_cast<std::uint64_t>(sample) + chunk - 1) / chunk * chunk;
  if (size > UINT32_MAX) return kAtstNoMemory;
  char* buffer = static_cast<char*>(satAllocZero(size, 1, __FILE__, __LINE__));
  auto* offsets = static_cast<std::uint32_t*>(satAllocZero(batch, sizeof(std::uint32_t), __FILE__, __LINE__));
  auto* lengths = static_cast<std::uint32_t*>(satAllocZero(batch, sizeof(std::uint32_t), __FILE__, __LINE__));
  char* para = static_cast<char*>(satAlloc(kAtstParaBuffer, __FILE__, __LINE__));
  auto release = [&] {
    satFree(buffer);
    satFree(offsets);
    satFree(lengths);
    satFree(para);
  };
  if (buffer == nullptr || offsets == nullptr || lengths == nullptr || para == nullptr) {
    release();
    return kAtstNoMemory;
  }

  AtstReader r{static_cast<std::uint32_t>(size), buffer, 0, 0, 0, chunk, reader, user};
  std::uint32_t got = 0;
  if (layout != kAtstDetect) {
    if (reader(user, buffer, chunk, &got) == 0) r.ends = 1;
    if (got > chunk) got = chunk;
    if (got == 0) {
      release();
      return kAtstEmpty;
    }
    r.fill = got;
  } else {
    // Whole chunks while fewer than `sample` bytes were read; each lands
    // behind the last, and the buffer holds a chunk more than any total
    // below the sample.
    while (r.fill < sample) {
      got = 0;
      const int more = reader(user, buffer + r.fill, chunk, &got);
      if (got > chunk) got = chunk;
      r.fill += got;
      if (more == 0) {
        r.ends = 1;
        break;
      }
      if (got < chunk) {
        release();
        return kAtstDone;  // a short chunk that is not the last: nothing is analysed
      }
    }
    layout = atstLayout(buffer, r.fill < sample ? r.fill : sample);
  }

  int result = kAtstDone;
  std::uint32_t consumed = 0;
  std::uint32_t held = 0;
  Carry carry;
  for (;;) {
    std::uint32_t start = 0;
    int cut = read_para(para, &consumed, &start, layout, &r, &carry);
    if (cut == kAtstParaCut && consumed - start == kAtstParaMax) {
      // A paragraph cut inside a word ends before the word, which starts
      // the next paragraph: the places the receiver gets are the bytes
      // analysed.
      const std::uint32_t keep = cut_at_word(para, &carry);
      if (keep != kAtstParaMax) {
        consumed -= kAtstParaMax - keep;
        cut = kAtstParaComplete;
      }
    }
    const std::uint32_t length = consumed - start;
    offsets[held] = start;
    lengths[held] = length;
    if (++held == batch || cut == kAtstParaLast) {
      receiver(user, offsets, lengths, held);
      held = 0;
    }
    int took = 1;
    if (cut == kAtstParaComplete) {
      took = g_analysis(session, para, length);
    } else if (cut == kAtstParaCut) {
      // The cut paragraph goes on as its first 10,239 bytes and the length
      // 10,240: its 10,240th byte is never analysed.
      para[kAtstParaMax - 1] = '\0';
      took = g_analysis(session, para, kAtstParaMax);
    } else {
      if (length != 0) took = g_analysis(session, para, length);
      if (took == 1) took = g_analysis(session, nullptr, 0);
    }
    if (took != 1) {
      result = kAtstFailed;
      break;
    }
    if (cut == kAtstParaLast) break;
  }
  release();
  return result;
}

// The character-set table and its per-byte tables.
//
// Each set has a name, an id, a property byte and an ICU converter behind it.
// At first use the runtime builds, for every set, its 256-entry lead-byte
// table (the length of a character from its first byte) and its handle.
// The class word and upper case of each byte, which take the set's ICU
// converter, are built for a set when a handle to it is first handed out
// (charset_ready): a run that works in one set does not load the
// converters of the others (the CJK ones are large).  Classes of the bytes that are
// characters by themselves come from ICU's properties of the Unicode
// character each stands for (letter = u_isalpha, lower = u_islower), except
// that digits are '0'..'9' only and white space is 0x09-0x0D and 0x20: the
// scanners' notion of digit and blank must not change with the set.  Upper
// case is u_toupper mapped back into the set when it is one byte there, else
// the byte itself; in multi-byte sets only 'a'..'z' change, so that no byte
// inside a multi-byte character is ever touched.
//
// Letters among the multi-byte characters of the EUC, SJIS, GBK and Big5
// families are answered from a bit per two-byte code (and per three-byte
// EUC-JP code), built from ICU once per set when first asked; UTF-8 decodes
// and asks ICU directly.  Everything is immutable once built (each part
// once, under its own once-flag), so any thread may read it.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/nls/nls_tables_internal.h"

namespace lang::detail {
namespace {

// One row of the set table as written here.
struct SetDef {
  const char* name;       // session name
  int id;                 // numeric id
  Encoding encoding;      // byte structure
  uint8_t max_bytes;      // most bytes of one character
  const char* converter;  // ICU converter name
};

constexpr SetDef kSetDefs[] = {
    {"US7ASCII", 1, Encoding::single, 1, "US-ASCII"},
    {"WE8ISO8859P1", 2, Encoding::single, 1, "ISO-8859-1"},
    {"ISO-8859-15", 3, Encoding::single, 1, "ISO-8859-15"},
    {"WINDOWS-1252", 4, Encoding::single, 1, "windows-1252"},
    {"UTF8", 900, Encoding::utf8, 4, "UTF-8"},
    {"JA16EUC", 830, Encoding::euc_jp, 3, "EUC-JP"},
    {"JA16SJIS", 832, Encoding::sjis, 2, "Shift_JIS"},
    {"EUC-KR", 840, Encoding::euc, 2, "EUC-KR"},
    {"GB2312", 850, Encoding::euc, 2, "GB2312"},
    {"GBK", 852, Encoding::gbk, 2, "GBK"},
    {"BIG5", 865, Encoding::big5, 2, "Big5"},
};
constexpr size_t kSetCount = std::size(kSetDefs);
static_assert(kSetDefs[kDefaultCharset].encoding == Encoding::single);

// Per-byte tables of one set.
struct ByteTables {
  uint16_t classes[256];  // class words
  uint8_t upper[256];     // upper case
  uint8_t lead[256];      // character length from the first byte (0 = not a lead)
  uint8_t trail[256];     // 1 when the byte may follow a lead byte
};

// Lead and trail tables from the byte structure of the set.
void fill_structure(Encoding enc, ByteTables& t) {
  for (int b = 0; b < 256; ++b) {
    uint8_t lead = b < 0x80 ? 1 : 0;
    bool trail = false;
    switch (enc) {
      case Encoding::single: lead = 1; break;
      case Encoding::utf8:
        if (b >= 0xC2 && b <= 0xDF)
          lead = 2;
        else if (b >= 0xE0 && b <= 0xEF)
          lead = 3;
        else if (b >= 0xF0 && b <= 0xF4)
          lead = 4;
        trail = b >= 0x80 && b <= 0xBF;
        break;
      case Encoding::euc_jp:
        if (b == 0x8E)
          lead = 2;
        else if (b == 0x8F)
          lead = 3;
        else if (b >= 0xA1 && b <= 0xFE)
          lead = 2;
        trail = b >= 0xA1 && b <= 0xFE;
        break;
      case Encoding::sjis:
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
          lead = 2;
        else if (b >= 0xA1 && b <= 0xDF)
          lead = 1;  // half-width katakana
        trail = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
        break;
      case Encoding::euc:
        if (b >= 0xA1 && b <= 0xFE) lead = 2;
        trail = b >= 0xA1 && b <= 0xFE;
        break;
      case Encoding::gbk:
        if (b >= 0x81 && b <= 0xFE) lead = 2;
        trail = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
        break;
      case Encoding::big5:
        if (b >= 0x81 && b <= 0xFE) lead = 2;
        trail = (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
        break;
    }
    t.lead[b] = lead;
    t.trail[b] = trail ? 1 : 0;
  }
}

// The one code point that `len` bytes convert to with `conv`, or -1 when
// they convert to nothing, to more than one character or to a substitute.
UChar32 decode_one(UConverter* conv, const char* bytes, int32_t len) {
  UChar out[4];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_reset(conv);
  int32_t n = ucnv_toUChars(conv, out, 4, bytes, len, &err);
  if (U_FAILURE(err) || n <= 0) return -1;
  int32_t i = 0;
  UChar32 cp;
  U16_NEXT(out, i, n, cp);
  if (i != n || cp == 0xFFFD || cp == 0x1A) return -1;
  return cp;
}

// The single byte that `cp` converts to with `conv`, or -1.
int encode_one(UConverter* conv, UChar32 cp) {
  UChar in[2];
  int32_t n = 0;
  UBool bad = false;
  U16_APPEND(in, n, 2, cp, bad);
  if (bad) return -1;
  char out[8];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_reset(conv);
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return -1;
  int32_t m = ucnv_fromUChars(conv, out, sizeof out, in, n, &err);
  if (U_FAILURE(err) || m != 1) return -1;
  return static_cast<unsigned char>(out[0]);
}

// Class and upper-case tables of one set (its lead table already filled).
void fill_classes(const SetDef& def, ByteTables& t) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(def.converter, &err);
  if (U_FAILURE(err)) conv = nullptr;
  for (int b = 0; b < 256; ++b) {
    uint16_t cls = 0;
    uint8_t up = static_cast<uint8_t>(b);
    if ((b >= 0x09 && b <= 0x0D) || b == 0x20) cls |= kSpace;
    if (b >= '0' && b <= '9') cls |= kDigit;
    if (t.lead[b] == 1 && conv) {
      char byte = static_cast<char>(b);
      UChar32 cp = decode_one(conv, &byte, 1);
      if (cp >= 0 && u_isalpha(cp)) {
        cls |= kLetter;
        if (u_islower(cp)) cls |= kLower;
        if (def.encoding == Encoding::single) {
          UChar32 upcp = u_toupper(cp);
          if (upcp != cp) {
            int ub = encode_one(conv, upcp);
            if (ub >= 0) up = static_cast<uint8_t>(ub);
          }
        } else if (b >= 'a' && b <= 'z') {
          up = static_cast<uint8_t>(b - 'a' + 'A');
        }
      }
    }
    t.classes[b] = cls;
    t.upper[b] = up;
  }
  if (conv) ucnv_close(conv);
}

// Everything built at first use; each set's class and upper-case tables
// are filled by charset_ready.
struct Tables {
  std::array<ByteTables, kSetCount> bytes;          // per-byte tables of each set
  std::array<Charset, kSetCount> sets;              // the set handles
  std::array<std::once_flag, kSetCount> classes{};  // a set's class tables are built
};

Tables& tables() {
  static Tables* built = [] {
    auto* t = new Tables{};  // lives for the whole process
    for (size_t i = 0; i < kSetCount; ++i) {
      const SetDef& def = kSetDefs[i];
      ByteTables& bt = t->bytes[i];
      fill_structure(def.encoding, bt);
      t->sets[i] = Charset{def.name,
                           def.id,
                           def.encoding == Encoding::single ? kSingleByte : uint8_t{0},
                           def.encoding,
                           1,
                           def.max_bytes,
                           def.converter,
                           static_cast<int>(i),
                           bt.classes,
                           bt.upper,
                           bt.lead};
    }
    return t;
  }();
  return *built;
}

// Letter bits of the multi-byte characters of one set: bit (b1 << 8 | b2)
// of `two` for two-byte characters, of `three` for EUC-JP 8F b2 b3.
struct LetterBits {
  std::vector<uint64_t> two;    // 65536 bits
  std::vector<uint64_t> three;  // 65536 bits (EUC-JP only)
};

bool test_bit(const std::vector<uint64_t>& bits, unsigned code) {
  return !bits.empty() && (bits[code >> 6] >> (code & 63)) & 1;
}

void set_bit(std::vector<uint64_t>& bits, unsigned code) { bits[code >> 6] |= uint64_t{1} << (code & 63); }

void build_letters(const SetDef& def, const ByteTables& bt, LetterBits& lb) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(def.converter, &err);
  if (U_FAILURE(err)) return;
  lb.two.assign(1024, 0);
  for (int l = 0x80; l < 256; ++l) {
    if (bt.lead[l] != 2) continue;
    for (int r = 0; r < 256; ++r) {
      if (!bt.trail[r]) continue;
      const char seq[2] = {static_cast<char>(l), static_cast<char>(r)};
      UChar32 cp = decode_one(conv, seq, 2);
      if (cp >= 0 && u_isalpha(cp)) set_bit(lb.two, static_cast<unsigned>(l << 8 | r));
    }
  }
  if (def.encoding == Encoding::euc_jp) {
    lb.three.assign(1024, 0);
    for (int a = 0xA1; a <= 0xFE; ++a) {
      for (int b = 0xA1; b <= 0xFE; ++b) {
        const char seq[3] = {'\x8F', static_cast<char>(a), static_cast<char>(b)};
        UChar32 cp = decode_one(conv, seq, 3);
        if (cp >= 0 && u_isalpha(cp)) set_bit(lb.three, static_cast<unsigned>(a << 8 | b));
      }
    }
  }
  ucnv_close(conv);
}

// Letter bits of set `index`, built on first request.
const LetterBits& letters(int index) {
  static std::array<std::once_flag, kSetCount> once;
  static std::array<LetterBits, kSetCount> bits;
  std::call_once(once[static_cast<size_t>(index)], [index] {
    build_letters(kSetDefs[index], tables().bytes[static_cast<size_t>(index)], bits[static_cast<size_t>(index)]);
  });
  return bits[static_cast<size_t>(index)];
}

}  // namespace

const Charset* charset_table(size_t* count) {
  if (count) *count = kSetCount;
  return tables().sets.data();
}

const Charset* charset_ready(size_t index) {
  Tables& t = tables();
  std::call_once(t.classes[index], [&t, index] { fill_classes(kSetDefs[index], t.bytes[index]); });
  return &t.sets[index];
}

Seq read_seq(const Charset* cs, const unsigned char* p, size_t avail) {
  if (avail == 0) return {0, false};
  unsigned char b = p[0];
  const ByteTables& bt = tables().bytes[static_cast<size_t>(cs->index)];
  size_t need = bt.lead[b];
  if (need <= 1) return {1, false};
  if (cs->encoding == Encoding::utf8) {
    int32_t i = 0;
    UChar32 c;
    int32_t limit = avail < 8 ? static_cast<int32_t>(avail) : 8;
    U8_NEXT(p, i, limit, c);
    if (c >= 0) return {static_cast<size_t>(i), false};
    // Invalid: decide whether it is only cut short by the end of the text.
    // U8_NEXT consumed the longest well-formed prefix; when that prefix runs
    // to the end and is shorter than the lead byte asks for, it is unfinished.
    bool cut = static_cast<size_t>(i) == avail && avail < need;
    return {1, cut};
  }
  if (need > avail) {
    for (size_t k = 1; k < avail; ++k)
      if (!bt.trail[p[k]]) return {1, false};
    return {1, true};
  }
  for (size_t k = 1; k < need; ++k)
    if (!bt.trail[p[k]]) return {1, false};
  return {need, false};
}

bool mb_is_letter(const Charset* cs, const unsigned char* p, size_t len) {
  if (len <= 1) return cs->classes[p[0]] & kLetter;
  if (cs->encoding == Encoding::utf8) {
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(p, i, static_cast<int32_t>(len), c);
    return c >= 0 && u_isalpha(c);
  }
  const LetterBits& lb = letters(cs->index);
  if (len == 2) return test_bit(lb.two, static_cast<unsigned>(p[0] << 8 | p[1]));
  if (len == 3) return test_bit(lb.three, static_cast<unsigned>(p[1] << 8 | p[2]));
  return false;
}

}  // namespace lang::detail

namespace lang {

size_t char_len(const Charset* cs, const char* p, size_t avail) {
  return detail::read_seq(cs, reinterpret_cast<const unsigned char*>(p), avail).len;
}

}  // namespace lang

const lang::Charset* langcsfind(const char* set_name) {
  if (!set_name) return nullptr;
  size_t n = 0;
  const lang::Charset* sets = lang::detail::charset_table(&n);
  for (size_t i = 0; i < n; ++i)
    if (std::strcmp(sets[i].name, set_name) == 0) return lang::detail::charset_ready(i);
  return nullptr;
}

const lang::Charset* langcsbyid(int id) {
  size_t n = 0;
  const lang::Charset* sets = lang::detail::charset_table(&n);
  for (size_t i = 0; i < n; ++i)
    if (sets[i].id == id) return lang::detail::charset_ready(i);
  return nullptr;
}

int langcsnum(const lang::Charset* cs) { return cs ? cs->id : -1; }

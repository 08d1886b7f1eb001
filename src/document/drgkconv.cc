// The kit's converter entries: a Debian converter program run on one file.
//
// An entry looks its converter id up in the program table (data/
// converters.tab, built in; ZYN_CONVERTERS may name another), and runs the
// program through the operating-system layer (sdrgbrun) with its standard
// output going to the output file, under the CPU and wall-clock limits
// every site program has there.  The programs parse documents that come
// from outside, so a looping or hanging converter must not hold the
// indexing run: either limit ends it, and a program ended by a signal
// answers 128 + the signal, a failed conversion.  What the program wrote on
// standard error is kept and, when the conversion fails, pushed (sdrgbsaid)
// for the caller's report of the document; a conversion that succeeds drops
// it.  The program's UTF-8 output is then converted in place to the session
// character set.
//
// A conversion goes through UTF-16 whole: the text is read into it, each
// letter written as a base letter and combining marks (pdftotext writes
// "Mo" U+0308 "ller" for the "Möller" of some PDFs, and decomposed text
// comes from some editors) is joined into the one character Unicode has
// for it, and the result is written in the session set.  The target sets
// have no combining marks, so without the join the mark would be a blank
// inside the word (MO and LLER); no other character changes.
#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/drgk.h"
#include "kernel/sdrgb.h"
#include "platform/core/env.h"
#include "platform/nls/lang.h"

namespace drgktab {
extern const char kTable[];  // data/convert/converters.tab (generated drgktab.cc)
}

namespace {

constexpr std::size_t kChunk = 65536;

// The whole file at `path` into *out; false when it cannot be read.
bool slurp(const char* path, std::string* out) {
  const int fd = sdrgbopen(nullptr, path, O_RDONLY, 0);
  if (fd < 0) return false;
  out->clear();
  char buf[kChunk];
  for (;;) {
    const ssize_t n = sdrgbread(nullptr, fd, buf, sizeof buf);
    if (n < 0) {
      sdrgbclose(nullptr, fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  return sdrgbclose(nullptr, fd) == 0;
}

// The table's text: the file ZYN_CONVERTERS names, else the built-in one.
// False when a named file cannot be read.
bool table_text(std::string* text) {
  char path[4096];
  const int n = plat::platenv("ZYN_CONVERTERS", path, sizeof path, nullptr);
  if (n == -2) return false;
  if (n <= 0) {
    *text = drgktab::kTable;
    return true;
  }
  return slurp(path, text);
}

// The argument vector of converter `id` from the table, "%i" replaced by
// `in`; empty when the table has no line for the id.
std::vector<std::string> program_of(std::string_view table, int id, const char* in) {
  const std::string key = std::to_string(id);
  while (!table.empty()) {
    const std::size_t eol = table.find('\n');
    std::string_view line = table.substr(0, eol);
    table = eol == std::string_view::npos ? std::string_view{} : table.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields;
    for (;;) {
      const std::size_t tab = line.find('\t');
      fields.emplace_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    if (fields.size() < 2 || fields[0] != key) continue;
    fields.erase(fields.begin());
    for (auto& f : fields)
      if (f == "%i") f = in;
    return fields;
  }
  return {};
}

// Writes `text` over the file at `path`: true, or false on failure.
bool put(const char* path, const std::string& text) {
  const int fd = sdrgbopen(nullptr, path, O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = sdrgbwrite(nullptr, fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      sdrgbclose(nullptr, fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return sdrgbclose(nullptr, fd) == 0;
}

// Converts `in` with the program of converter `id` into `out`.
std::int16_t convert(KernelHandle* kh, int id, const char* in, const char* out) {
  std::vector<std::string> args;
  try {
    std::string table;
    if (!table_text(&table)) return kDrgkRcTable;
    args = program_of(table, id, in);
    if (args.empty()) return kDrgkRcNoProgram;
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    auto report = std::make_unique<SdrgbReport>();
    const int rc = sdrgbrun(kh, argv, out, report.get());
    if (rc < 0) return kDrgkRcNoRun;
    if (rc != 0) {
      sdrgbsaid(kh, argv[0], report.get());
      return static_cast<std::int16_t>(rc);
    }
    std::string utf8, text;
    if (!slurp(out, &utf8) || !drgkfromutf8(kh, utf8.data(), utf8.size(), &text) || !put(out, text)) {
      return kDrgkRcIo;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return kDrgkRcIo;
  }
}

// ICU converter closed when it leaves scope.
struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// A byte sequence that is no UTF-8 becomes one blank.
void to_blank(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
              UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kBlank = 0x20;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kBlank, 1, 0, err);
}

// The `len` bytes at `text` read with `in` into *wide (OUT); false when
// the converter fails.
bool to_utf16(UConverter* in, const char* text, std::size_t len, std::vector<UChar>* wide) {
  const char* src = text;
  const char* end = text + len;
  UChar buf[8192];
  for (;;) {
    UChar* tgt = buf;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(in, &tgt, buf + std::size(buf), &src, end, nullptr, true, &err);
    wide->insert(wide->end(), buf, tgt);
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    return U_SUCCESS(err);
  }
}

// Joins in place each character and the combining characters after it that
// Unicode composes into one (a base letter and its accents, Hangul jamo into
// a syllable), as normalization form C composes them.  Only pairs are
// composed, so a character that composition leaves alone by itself (a
// compatibility ideograph of a Korean set, say) keeps its code.  A mark that
// does not join its base ends the joining until the next character that
// stands alone, so no mark is moved past another.
void compose(const UNormalizer2* nfc, std::vector<UChar>* wide) {
  UChar* w = wide->data();
  const int32_t n = static_cast<int32_t>(wide->size());
  int32_t read = 0;
  int32_t write = 0;
  int32_t base_at = -1;  // where the character that marks may join was written; -1: none
  UChar32 base = 0;
  while (read < n) {
    if (w[read] < 0x300) {  // below U+0300 nothing joins the character before it, and every one is a base
      base_at = write;
      base = w[read];
      w[write++] = w[read++];
      continue;
    }
    UChar32 c;
    U16_NEXT(w, read, n, c);
    if (base_at >= 0) {
      const UChar32 joined = unorm2_composePair(nfc, base, c);
      if (joined >= 0 && U16_LENGTH(joined) <= write - base_at + U16_LENGTH(c)) {
        write = base_at;
        U16_APPEND_UNSAFE(w, write, joined);
        base = joined;
        continue;
      }
    }
    const int32_t at = write;
    U16_APPEND_UNSAFE(w, write, c);
    if (u_getCombiningClass(c) == 0) {
      base_at = at;
      base = c;
    } else {
      base_at = -1;
    }
  }
  wide->resize(static_cast<std::size_t>(write));
}

}  // namespace

bool drgkconvert(KernelHandle* kh, const char* from, const char* text, std::size_t len, std::string* out) {
  out->clear();
  if (from == nullptr || *from == '\0') return false;  // an empty name would open the default set
  const lang::Charset* cs = langcsget(kh->lang);
  if (cs == nullptr) return false;
  UErrorCode err = U_ZERO_ERROR;
  Converter in{ucnv_open(from, &err)};
  Converter to{ucnv_open(cs->converter, &err)};
  const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
  if (U_FAILURE(err) || !in || !to || nfc == nullptr) return false;
  if (len == 0) return true;
  static const UChar kBlank[] = {0x20};
  ucnv_setToUCallBack(in.get(), to_blank, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  ucnv_setSubstString(to.get(), kBlank, 1, &err);
  if (U_FAILURE(err)) return false;
  std::vector<UChar> wide;
  wide.reserve(len + 1);  // a byte of the sets read here gives at most one unit
  if (!to_utf16(in.get(), text, len, &wide)) return false;
  // A Unicode session set writes the marks themselves: the text stays as
  // it came.
  if (ucnv_getType(to.get()) != UCNV_UTF8) compose(nfc, &wide);
  const UChar* src = wide.data();
  const UChar* end = wide.data() + wide.size();
  char buf[kChunk];
  for (;;) {
    char* tgt = buf;
    err = U_ZERO_ERROR;
    ucnv_fromUnicode(to.get(), &tgt, buf + sizeof buf, &src, end, nullptr, true, &err);
    out->append(buf, static_cast<std::size_t>(tgt - buf));
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    return U_SUCCESS(err);
  }
}

bool drgkfromutf8(KernelHandle* kh, const char* text, std::size_t len, std::string* out) {
  return drgkconvert(kh, "UTF-8", text, len, out);
}

DrgkSet drgksetof(KernelHandle* kh, const char* name, bool in_text, std::string* from) {
  from->clear();
  if (name == nullptr || *name == '\0') return DrgkSet::kUnknown;
  const lang::Charset* cs = langcsget(kh->lang);
  if (cs == nullptr) return DrgkSet::kUnknown;
  UErrorCode err = U_ZERO_ERROR;
  Converter named{ucnv_open(name, &err)};
  if (U_FAILURE(err) || !named) return DrgkSet::kUnknown;
  std::string canonical = ucnv_getName(named.get(), &err);
  if (U_FAILURE(err)) return DrgkSet::kUnknown;
  if (in_text) {
    // The declaration is ASCII: a set that reads those bytes otherwise is
    // not the one the page is written in.
    static const char kAscii[] =
        "\t\n\r !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    constexpr std::int32_t kAsciiLen = sizeof kAscii - 1;
    UChar back[2 * kAsciiLen];
    const std::int32_t n = ucnv_toUChars(named.get(), back, 2 * kAsciiLen, kAscii, kAsciiLen, &err);
    if (U_FAILURE(err) || n != kAsciiLen) return DrgkSet::kUnknown;
    for (std::int32_t i = 0; i < n; ++i)
      if (back[i] != static_cast<UChar>(static_cast<unsigned char>(kAscii[i]))) return DrgkSet::kUnknown;
  }
  if (canonical == "US-ASCII" || canonical == "ISO-8859-1") {
    named.reset(ucnv_open("windows-1252", &err));
    if (U_FAILURE(err) || !named) return DrgkSet::kUnknown;
    canonical = ucnv_getName(named.get(), &err);
  }
  Converter session{ucnv_open(cs->converter, &err)};
  if (U_FAILURE(err) || !session) return DrgkSet::kUnknown;
  const char* own = ucnv_getName(session.get(), &err);
  if (U_FAILURE(err)) return DrgkSet::kUnknown;
  *from = canonical;
  return canonical == own ? DrgkSet::kSession : DrgkSet::kOther;
}

DrgkEntry drgkentryof(std::int32_t code, bool* known) {
  *known = true;
  switch (code) {
    case kDrgkAscii: return nullptr;
    case kDrgkWordDos: return drgkworddos;
    case kDrgkWp5: return drgkwp5;
    case kDrgkLotus: return drgklotus;
    case kDrgkAmiPro: return drgkamipro;
    case kDrgkWinWord2: return drgkwinword2;
    case kDrgkWp6: return drgkwp6;
    case kDrgkWord6: return drgkword6;
    case kDrgkMacWord: return drgkmacword;
    case kDrgkXif: return drgkxif;
    default: *known = false; return nullptr;
  }
}

std::int16_t drgkwp5(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 4, in, out); }
std::int16_t drgkworddos(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 2, in, out); }
std::int16_t drgkwp6(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 5, in, out); }
std::int16_t drgkmacword(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 6, in, out); }
std::int16_t drgkwinword2(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 7, in, out); }
std::int16_t drgkamipro(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 8, in, out); }
std::int16_t drgklotus(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 9, in, out); }
std::int16_t drgkword6(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 11, in, out); }
std::int16_t drgkxif(KernelHandle* kh, const char* in, const char* out) { return convert(kh, 13, in, out); }

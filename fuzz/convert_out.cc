// libFuzzer target: the conversion of a converter program's output from
// UTF-8 into the session character set (drgkfromutf8), which the kit's
// entries and the binary filter's per-format programs go through.  Input:
// the program's output, any bytes (invalid and truncated UTF-8, overlong
// forms, surrogates, characters the session set lacks).  In each session
// the conversion must succeed, and what it writes must be whole characters
// that the set itself reads back without error; it holds a NUL only where
// the input did, never more bytes than a character of the set takes for
// the input's, and plain ASCII, or in a UTF8 session valid UTF-8, passes
// unchanged.  A difference aborts the run.
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/drgk.h"
#include "fuzz_support.h"
#include "platform/nls/lang.h"

namespace {

KernelHandle* kh = nullptr;

// The sessions: single-byte sets, UTF-8, and a multi-byte set whose
// characters may take more bytes than their UTF-8 forms.
struct Session {
  const char* nls_lang;
  int grow;  // the output's bytes are at most grow/2 times the input's
};
constexpr Session kSessions[] = {
    {"AMERICAN_AMERICA.ISO-8859-15", 2},
    {"AMERICAN_AMERICA.US7ASCII", 2},
    {"AMERICAN_AMERICA.UTF8", 2},
    {"JAPANESE_JAPAN.JA16EUC", 3},
};

[[noreturn]] void fail(const char* session, const char* what) {
  std::fprintf(stderr, "%s: %s\n", session, what);
  std::abort();
}

// True when the ICU converter `name` reads `text` whole without an
// illegal, unmapped or cut sequence.
bool reads_back(const char* name, const std::string& text) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name, &err);
  if (U_FAILURE(err)) return false;
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  std::u16string wide(text.size() + 1, u'\0');
  ucnv_toUChars(c, wide.data(), static_cast<int32_t>(wide.size()), text.data(), static_cast<int32_t>(text.size()),
                &err);
  ucnv_close(c);
  return U_SUCCESS(err);
}

// True when `text` is valid UTF-8 (ICU's reading, as the conversion's).
bool valid_utf8(const std::string& text) { return reads_back("UTF-8", text); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const bool ascii = std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const auto nuls = std::count(in.begin(), in.end(), '\0');
  for (const Session& s : kSessions) {
    kh->lang = langfind(s.nls_lang);
    if (kh->lang == nullptr) fail(s.nls_lang, "no such session");
    const lang::Charset* cs = langcsget(kh->lang);
    std::string out;
    if (!drgkfromutf8(kh, in.data(), in.size(), &out)) fail(s.nls_lang, "the conversion failed");
    if (out.size() * 2 > in.size() * static_cast<std::size_t>(s.grow)) fail(s.nls_lang, "the text grew too much");
    if (langblen(kh->lang, out.data(), out.size()) != out.size()) fail(s.nls_lang, "a character is cut");
    if (!reads_back(cs->converter, out)) fail(s.nls_lang, "the set does not read its own text");
    if (std::count(out.begin(), out.end(), '\0') > nuls) fail(s.nls_lang, "a NUL came from elsewhere");
    const bool utf8 = std::string(cs->name) == "UTF8";
    if (ascii && s.grow == 2 && out != in) fail(s.nls_lang, "plain ASCII changed");
    if (utf8 && valid_utf8(in) && out != in) fail(s.nls_lang, "valid UTF-8 changed in a UTF8 session");
  }
  return 0;
}

// Conversion of text between two character sets, through ICU.
//
// Every call opens its own pair of converters and closes them before it
// returns: ICU converters carry state and must not be shared between
// threads, and conversions are rare enough (document sets, kana patterns)
// that the cost of opening does not matter.  Characters that the target set
// lacks become '?', and bytes that are not valid in the source set become
// U+FFFD first (and so '?' in any set without it), so the output never holds
// stray control bytes.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstdint>
#include <iterator>
#include <memory>

#include "platform/nls/lang.h"

namespace {

// Converter closed when it leaves scope.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name, &err);  // a U_AMBIGUOUS_ALIAS_WARNING is no failure
  if (U_FAILURE(err)) return Converter{};
  return Converter{c};
}

// Replace every invalid or unmapped source sequence with U+FFFD.
void to_unicode_replace(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                        UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to do
  static const UChar kReplacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

void set_status(lang::Area* area, int status) {
  if (area) area->status = status;
}

}  // namespace

int langratio(const lang::Charset* to, const lang::Charset* from) {
  if (!to || !from || from->min_bytes == 0) return 0;
  return (to->max_bytes + from->min_bytes - 1) / from->min_bytes;
}

int langconvert(char* dest, size_t dest_size, const lang::Charset* to, const char* src, size_t src_len,
                const lang::Charset* from, lang::Area* area) {
  if (!to || !from || (!dest && dest_size) || (!src && src_len) || src_len > INT32_MAX) {
    set_status(area, lang::kBadArgument);
    return -1;
  }
  if (src_len == 0) {
    set_status(area, lang::kOk);
    return 0;
  }
  if (dest_size == 0) {
    set_status(area, lang::kTooSmall);
    return -1;
  }
  Converter in = open_converter(from->converter);
  Converter out = open_converter(to->converter);
  if (!in || !out) {
    set_status(area, lang::kConvertFailed);
    return -1;
  }
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(in.get(), to_unicode_replace, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(out.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
  ucnv_setSubstChars(out.get(), "?", 1, &err);
  if (U_FAILURE(err)) {
    set_status(area, lang::kConvertFailed);
    return -1;
  }
  UChar pivot[1024];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  char* target = dest;
  const char* source = src;
  size_t limit = dest_size > INT32_MAX ? INT32_MAX : dest_size;
  ucnv_convertEx(out.get(), in.get(), &target, dest + limit, &source, src + src_len, pivot, &pivot_source,
                 &pivot_target, pivot + std::size(pivot), true, true, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    set_status(area, lang::kTooSmall);
    return -1;
  }
  if (U_FAILURE(err)) {
    set_status(area, lang::kConvertFailed);
    return -1;
  }
  set_status(area, lang::kOk);
  return static_cast<int>(target - dest);
}

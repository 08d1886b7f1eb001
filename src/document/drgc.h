// Japanese documents for the HTML filter: detection of a document's
// Japanese encoding (ISO-2022-JP, Shift-JIS or EUC) and its conversion into
// the database character set when that set is JA16EUC or JA16SJIS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/druvf.h"
#include "kernel/kernel_handle.h"
#include "platform/nls/lang.h"

inline constexpr std::int32_t kDrgcJis = 1;       // ISO-2022-JP
inline constexpr std::int32_t kDrgcEuc = 830;     // JA16EUC
inline constexpr std::int32_t kDrgcSjis = 832;    // JA16SJIS
inline constexpr std::size_t kDrgcWindow = 1024;  // input window of detection and conversion
inline constexpr std::size_t kDrgcOut = 2048;     // output buffer of the conversion

// The conversion record, made afresh for each document.
struct DrgcJa {
  KernelHandle* kh;
  const lang::Handle* det_lang;  // detected language handle, or null
  std::int32_t detected;         // 0 nothing to convert, 1 JIS, 830 EUC, 832 Shift-JIS
  const lang::Charset* det_cs;   // detected set (null for JIS and when nothing was detected)
  std::int32_t db_id;            // the database (session) set
  const lang::Charset* db_cs;
  std::int32_t shift;  // JIS: 0 single-byte, 1 JIS X 0208, 2 half-width katakana, 3 in an unknown escape
};

// A piece converter: converts from `src` (len bytes) into `dst` (size
// bytes), stores the bytes written and answers the address just after the
// last source byte consumed.
using DrgcPiece = const unsigned char* (*)(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst,
                                           std::size_t size, std::size_t* out);

// Clears the record and takes the database set from the session: 0.
int drgcjinit(KernelHandle* kh, DrgcJa* j);
// Runs the detection when the database set is JA16EUC or JA16SJIS (else
// nothing is to convert): 0, or 1 when reading `raw` fails.
int drgcjcheck(DrgcJa* j, Druvf* raw);
// Detects the encoding of `raw` (open for reading, at its start): 0, or 1
// when its read fails.
int drgcjdetect(DrgcJa* j, Druvf* raw);
// Converts the whole of `from` into `to` (open for writing): 0, or 1 when
// a read or a write fails.
int drgccopy(DrgcJa* j, Druvf* from, Druvf* to);

// The piece converters: between the detected set and the database set
// through the national-language runtime (a character that the database set
// lacks becomes one blank); ISO-2022-JP to EUC and to Shift-JIS by
// arithmetic; a plain copy.
const unsigned char* drgcnls(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst, std::size_t size,
                             std::size_t* out);
const unsigned char* drgcjis2euc(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst,
                                 std::size_t size, std::size_t* out);
const unsigned char* drgcjis2sjis(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst,
                                  std::size_t size, std::size_t* out);
const unsigned char* drgcplain(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst,
                               std::size_t size, std::size_t* out);

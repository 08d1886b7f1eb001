// The loader's options: the value routine that the option parser calls for
// each option, the usage text, and the interrupt check.
//
// Every value goes into a fixed field of the job record.  A value that does
// not fit its field is refused with a clear error rather than cut: a cut
// file or table name would name another object.  The -date mask is written
// between quotes into the INSERT statement, so a mask holding a quote is
// refused too; nothing typed on the command line can change what the SQL
// does.  The -user value is a secret and never appears in a message.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "loader/drld.h"
#include "platform/core/env.h"
#include "platform/nls/lang.h"

// Source name of this module in internal errors.
static const char kSource[] = "src\\dr\\drld\\drld";

// Names of the options in table order, for messages.
static const char* const kOptionNames[kDrldOptCount] = {
    "-user",  "-name",        "-file",    "-log",      "-date", "-separate",
    "-trace", "-commitafter", "-verbose", "-longsize", "-thes", "-thesdump",
};

const char* drldoptname(std::uint8_t code) { return code < kDrldOptCount ? kOptionNames[code] : "?"; }

// Pushes 11522 for option `code` with the reason `why`.  Answers 1.
static int drldrefuse(KernelHandle* kh, std::uint8_t code, const char* why) {
  return druepush(kh, 0, kDrldErrOptionValue, plat::kKindError,
                  {plat::arg_text(drldoptname(code)), plat::arg_text(why)});
}

// Copies `value` into the field dest[size] with the session language's
// copy; a value that needs more room is refused.
static int drldcopy(KernelHandle* kh, std::uint8_t code, char* dest, std::size_t size, const char* value) {
  if (std::strlen(value) >= size) {
    char why[64];
    std::snprintf(why, sizeof why, "longer than %zu bytes", size - 1);
    return drldrefuse(kh, code, why);
  }
  langcopy(kh->lang, dest, size, value);
  return 0;
}

// drldopt: the option parser's value routine.
int drldopt(KernelHandle* kh, void* data, std::uint8_t code, const char* value) {
  DrldJob* job = static_cast<DrldJob*>(data);
  const char* text = value != nullptr ? value : "";
  switch (code) {
    case kDrldOptUser: return drldcopy(kh, code, job->user, sizeof job->user, text);
    case kDrldOptName: return drldcopy(kh, code, job->name, sizeof job->name, text);
    case kDrldOptFile: return drldcopy(kh, code, job->file, kDrldNameSize, text);
    case kDrldOptLog: return drldcopy(kh, code, job->log, sizeof job->log, text);
    case kDrldOptDate:
      // The mask is placed between quotes in TO_DATE(:col, '<mask>').
      if (std::strchr(text, '\'') != nullptr) return drldrefuse(kh, code, "holds a quote");
      return drldcopy(kh, code, job->date, sizeof job->date, text);
    case kDrldOptSeparate: job->separate = 1; return 0;
    case kDrldOptTrace: job->trace = 1; return 0;
    case kDrldOptVerbose: job->verbose = 1; return 0;
    case kDrldOptThes: job->thes = 1; return 0;
    case kDrldOptThesdump: job->dumpflag = 1; return 0;
    case kDrldOptCommit: {
      // Only the low 8 bits count: 256 is no interval, 300 is 44.
      const std::int32_t n = plat::platatoi(text, std::strlen(text));
      job->commit = static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) & 0xFFu);
      return 0;
    }
    case kDrldOptLongsize: {
      // Kilobytes; the buffer also holds the 4-byte length and is rounded
      // up to a multiple of 4, so it must fit 32 bits with 8 bytes to spare.
      // A size that is not positive is 11507 with its byte count; any other
      // out of range (one whose byte count does not fit 32 bits) is refused
      // with the value as typed, since the number read saturates at 32
      // bits, and the range that is taken.
      constexpr std::int64_t kMostKb = (INT32_MAX - 8) / 1024;
      const std::int64_t kb = plat::platatoi(text, std::strlen(text));
      const std::int64_t bytes = kb * 1024;
      if (bytes <= 0 && bytes >= INT32_MIN)
        return druepush(kh, 0, kDrldErrLongsize, plat::kKindError, {plat::arg_int(static_cast<std::int32_t>(bytes))});
      if (kb <= 0 || kb > kMostKb) {
        char why[96];
        std::snprintf(why, sizeof why, "%.40s kilobytes is not from 1 to %lld", text, static_cast<long long>(kMostKb));
        return drldrefuse(kh, code, why);
      }
      std::int32_t size = static_cast<std::int32_t>(bytes) + 5;
      if (size % 4 != 0) size += 4 - size % 4;
      job->longsize = size;
      return 0;
    }
    default:
      return druepushint(kh, 0, kDrldErrOptInternal, plat::kKindError, kSource, __LINE__,
                         {plat::arg_int(code), plat::arg_text(text)});
  }
}

// The usage lines, one per print.
static const char* const kUsage[] = {
    "Usage: load \n",
    "    -user        <dbuser/password>\n",
    "    -name        <tablename>\n",
    "    -file        <filename>\n",
    "   [-separate]\n",
    "   [-trace]\n",
    "   [-verbose]\n",
    "   [-log         <filename>]\n",
    "   [-date        <datemask>]\n",
    "   [-commitafter <numrecs>]\n",
    "   [-longsize    <numkbytes>]\n",
    "   [-thes]\n",
};

void drldusage(KernelHandle* kh) {
  for (const char* line : kUsage) dracnprint(kh, nullptr, "%s", {plat::arg_text(line)});
}

int drldintr(KernelHandle*) { return 0; }

// Kernel error routines over the core error service: set-up, pushes,
// database errors, raising, and reading, printing and joining the stack.
#include "kernel/drue.h"

#include <cstring>
#include <vector>

#include "kernel/dracn.h"
#include "platform/core/errors.h"
#include "platform/core/root.h"
#include "platform/db/vci.h"
#include "platform/nls/lang.h"

namespace {

// Size of the buffer that receives a database message.
constexpr std::size_t kDbTextSize = 2050;

// Longest text kept of a database error's entry.
constexpr std::size_t kDbKeep = 511;

// Size of the buffer an entry is read into for printing and joining.
constexpr std::size_t kEntryText = 255;

// Facility handle for a facility index (always 0 in practice).
plat::Facility* facility_of(KernelHandle* kh, int facility) {
  // Any index outside 0..11 falls back to slot 0, so a stray facility number still reaches the
  // kernel's own facility.
  if (facility < 0 || facility >= 12) facility = 0;
  return kh->facility[facility];
}

}  // namespace

int drueinit(KernelHandle* kh) {
  kh->errors = kh->root->create_error_service(kh->charset_name, 64);
  if (kh->errors == nullptr) return 1;
  kh->facility[0] = kh->errors->register_facility("ZYN73", "DRG", 100, 50601);
  if (kh->facility[0] == nullptr) {
    // Registration failed, so the service already created is torn down before reporting, which
    // leaves the handle as it was before the call.
    druedone(kh);
    return 1;
  }
  return 0;
}

void druedone(KernelHandle* kh) {
  // The guard on the service pointer makes a second call, or a call after a failed set-up, do
  // nothing.
  if (kh->errors == nullptr) return;
  kh->root->destroy_error_service(kh->errors);
  kh->errors = nullptr;
  // Clearing the slots keeps the handle from holding facility handles of the destroyed service.
  for (plat::Facility*& f : kh->facility) f = nullptr;
}

int druepush(KernelHandle* kh, int facility, int number, int kind, plat::ArgList args) {
  kh->errors->push(facility_of(kh, facility), number, kind, args);
  return 1;
}

int druepush(KernelHandle* kh, int facility, int number, int kind, std::initializer_list<plat::Arg> args) {
  return druepush(kh, facility, number, kind, plat::ArgList(args.begin(), args.size()));
}

int druepushint(KernelHandle* kh, int facility, int number, int kind, const char* srcfile, int line,
                std::initializer_list<plat::Arg> values) {
  return druepushint(kh, facility, number, kind, srcfile, line, plat::ArgList(values.begin(), values.size()));
}

int druepushint(KernelHandle* kh, int facility, int number, int kind, const char* srcfile, int line,
                plat::ArgList values) {
  // The source, the line and the values given (at most five): the text
  // shows only those values, so none is made up here.
  plat::Arg args[7] = {plat::arg_text(srcfile), plat::arg_int(line)};
  // Slots 0 and 1 hold the source and the line, and the values fill slots 2 to 6. With eight
  // values given, only the first five are kept and n ends at 7.
  std::size_t n = 2;
  for (const plat::Arg& v : values) {
    if (n == 7) break;
    args[n++] = v;
  }
  kh->errors->push_internal(facility_of(kh, facility), number, kind, plat::ArgList(args, n));
  return 1;
}

int druedb(KernelHandle* kh, int dbcode) {
  // Zero-filled, the buffer starts as an empty text.
  std::vector<char> text(kDbTextSize, '\0');
  vcimsgtext(kh->connection, static_cast<std::int16_t>(dbcode), text.data(), text.size());
  return druepush(kh, 0, kDrgDatabase, plat::kKindError, {plat::arg_text(text.data())});
}

int druedbint(KernelHandle* kh, int number, int kind, const char* srcfile, int line, int dbcode,
              std::initializer_list<plat::Arg> values) {
  // The database entry is pushed first, so the internal error lies above it on the stack. Both
  // pushes answer 1.
  druedb(kh, dbcode & 0xFFFF);
  return druepushint(kh, 0, number, kind, srcfile, line, values);
}

void drzgtraise(KernelHandle* kh, int number) {
  std::vector<char> text(kDbTextSize, '\0');
  // For example, 0x10000 | 942 reads the message for code 942 and is pushed as 50850. Without the
  // bit the buffer stays empty, and the raised number is pushed with an empty text.
  if (number & kDrgRaiseDb) {
    vcimsgtext(kh->connection, static_cast<std::int16_t>(number & 0xFFFF), text.data(), text.size());
    number = kDrgDatabase;
  }
  // The hook sees the final number, after a database raise has become 50850.
  druehook(number);
  // The entry names slot 0 directly. Control leaves here for the innermost drueframe, which
  // answers 1.
  kh->errors->push_and_unwind(kh->facility[0], number, plat::kKindError, {plat::arg_text(text.data())});
}

void druehook(long) {}

std::string druesql(const char* sql) {
  std::string out;
  if (sql == nullptr) return out;
  // A separator is pending only once some text is kept, and it is written only before the next
  // non-blank. So leading and trailing blanks vanish: "  a \n b  " gives "a b".
  bool blank = false;
  for (const char* c = sql; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += *c;
  }
  // For example, a 130-byte text is cut at byte 120. The cut moves back while that byte continues
  // a UTF-8 character, and then "..." is added.
  if (out.size() > kDrueSqlShown) {
    std::size_t cut = kDrueSqlShown;
    // Not inside a character: continuation bytes of UTF-8 are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.erase(cut);
    out += "...";
  }
  return out;
}

void druetrace(KernelHandle* kh, bool on) { kh->errors->set_show_source(on); }

int druetext(KernelHandle* kh, int i, char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return 1;
  int number = kh->errors->number(i);
  if (number < 0) return 1;
  int n = kh->errors->text(i, buf, size);
  if (n < 0) return 1;
  if (number != kDrgDatabase) return 0;
  // A database error shows only the database's own message: what follows
  // the first ':' and the character after it (normally a blank).
  char* colon = std::strchr(buf, ':');
  if (colon == nullptr) return 0;
  std::size_t len = static_cast<std::size_t>(n);
  // Example: "X: msg" has n 6 and its colon at 1. So from starts at 2, skips the one-byte blank to
  // 3, and keep is 3, leaving "msg".
  std::size_t from = static_cast<std::size_t>(colon - buf) + 1;
  if (from < len) from += langcharbytes(kh->lang, buf + from, len - from, 1);
  std::size_t keep = len - from;
  // A longer message keeps only the byte length that langblen gives within 511 bytes of its start.
  if (keep > kDbKeep) keep = langblen(kh->lang, buf + from, kDbKeep);
  std::memmove(buf, buf + from, keep);
  buf[keep] = '\0';
  return 0;
}

int drueprint(KernelHandle* kh) {
  int rc = 0;
  // Output goes to the handle's stream when one is set, otherwise to standard output.
  plat::File* out = kh->out ? kh->out : plat::file_service().std_out();
  char text[kEntryText];
  int count = kh->errors->count();
  for (int i = 1; i <= count; ++i) {
    // An unreadable entry only marks the result; later entries are still printed.
    if (druetext(kh, i, text, sizeof text) != 0) {
      rc = 1;
      continue;
    }
    if (dracnprint(kh, out, "%s\n", {plat::arg_text(text)}) != 0) rc = 1;
  }
  return rc;
}

int druejoin(KernelHandle* kh, char* dest, std::size_t destsize) {
  if (dest == nullptr || destsize == 0) return 1;
  const char* start = kh->root->start_text();
  std::size_t len = std::strlen(start);
  // When even the start text does not fit, dest is left empty and no entry is joined.
  if (len >= destsize) {
    dest[0] = '\0';
    return 1;
  }
  std::memcpy(dest, start, len + 1);
  char text[kEntryText];
  int count = kh->errors->count();
  // Entries are appended oldest first. The first one that does not fit ends the join, and those
  // before it stay. Example: destsize 10 with a 3-byte start admits a 5-byte entry, because 3+5+1
  // is 9; its newline lands at 8 and the NUL at 9.
  for (int i = 1; i <= count; ++i) {
    if (druetext(kh, i, text, sizeof text) != 0) return 1;
    std::size_t n = std::strlen(text);
    if (len + n + 1 >= destsize) return 1;  // the text, its "\n" and the NUL must fit
    std::memcpy(dest + len, text, n);
    len += n;
    dest[len++] = '\n';
    dest[len] = '\0';
  }
  return 0;
}

int druenum(KernelHandle* kh, int i, int* number, int* kind) {
  // Beyond the top, the number is set to 0 and the kind is not written.
  if (i > kh->errors->count()) {
    *number = 0;
    return 0;
  }
  *kind = kh->errors->kind(i);
  *number = kh->errors->number(i);
  // A number of -1 means the entry could not be read. The hook gets the index, and the pushed
  // 50101 makes the call answer 1.
  if (*number == -1) {
    druehook(i);
    return druepushint(kh, 0, kDrgBadEntry, plat::kKindSevere, "src\\dr\\dru\\drue", __LINE__);
  }
  return 0;
}

bool druesevere(KernelHandle* kh) {
  int count = kh->errors->count();
  // The scan reads entries from 1 to count and stops at the first severe one.
  for (int i = 1; i <= count; ++i)
    if (kh->errors->kind(i) == plat::kKindSevere) return true;
  return false;
}

bool druefind(KernelHandle* kh, int number) {
  int count = kh->errors->count();
  // The scan reads entries from 1 to count and stops at the first one with a matching number.
  for (int i = 1; i <= count; ++i)
    if (kh->errors->number(i) == number) return true;
  return false;
}

void drueclear(KernelHandle* kh) { kh->errors->clear(); }

int druecount(KernelHandle* kh) { return kh->errors->count(); }

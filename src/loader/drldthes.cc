// The thesaurus jobs of the loader: load a thesaurus file (-thes) and dump
// a stored thesaurus into a file (-thesdump), both through the database's
// thesaurus package ZYNSYS.ZYN_THS.
//
// A thesaurus file holds entries: a head phrase on a line of its own, then
// one or more relation lines, each a relation keyword and a related phrase:
//
//   cat
//   SYN feline
//   BT animal
//
// Empty lines are skipped; a relation line after a completed relation line
// belongs to the same head phrase.  The line reader hands out every line
// as a piece of its own, so a phrase is the rest of the line from its first
// token, as written, at most 255 bytes; any word, EOE as well, is text.
//
// The dump writes, line by line, what the package returns: the same format,
// with a blank line between entries, so a dump loads back.
//
// Every value reaches the database as a bind; the thesaurus name and the
// phrases are never written into SQL text.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "kernel/sdrgb.h"
#include "loader/drld.h"
#include "platform/db/call/errors.h"
#include "platform/nls/lang.h"

// The kernel's number for a file that cannot be opened or created.
static constexpr int kDrgNoOpen = 11101;

static const char kFindSql[] = "SELECT THS_ID FROM DR$THS WHERE THS_NAME = UPPER(:thes_name)";
static const char kCreateSql[] = "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;";
static const char kPhraseSql[] = "BEGIN :phid := ZYNSYS.ZYN_THS.create_phrase(:thesid, :phr, :rel, :id); END;";
static const char kDumpSql[] = "BEGIN zynsys.zyn_ths.dump_thesaurus(:thes_name); END;";
static const char kNextSql[] = "BEGIN :line := ZYNSYS.ZYN_THS.next_dump_line; END;";

// Longest phrase, in bytes.
static constexpr std::size_t kMaxPhrase = 255;

// Binds the NUL-terminated `text` as external type 5.
static int drldbindtext(vci::CursorArea* c, const char* name, const char* text, std::int16_t* ind = nullptr) {
  return VBNDRV(c, name, -1, const_cast<char*>(text), static_cast<std::int32_t>(std::strlen(text) + 1), vci::kExtString,
                -1, ind);
}

// Binds the 32-bit integer at `value` as external type 3.
static int drldbindint(vci::CursorArea* c, const char* name, std::int32_t* value, std::int16_t* ind = nullptr) {
  return VBNDRV(c, name, -1, value, sizeof *value, vci::kExtInteger, -1, ind);
}

int drldthsid(KernelHandle* kh, DrldJob* job) {
  int rc = 0;
  bool missing = false;  // no thesaurus of the name: no row to fetch
  if (job->dumpflag) {
    rc = druoprs(kh, kh->session_heap, kFindSql, &job->cursor);
    if (rc == 0) {
      if (drldbindtext(job->cursor, ":thes_name", job->name) != 0 ||
          VDEFIN(job->cursor, 1, &job->thesid, sizeof job->thesid, vci::kExtInteger) != 0 ||
          VEXN(job->cursor, 1, 0) != 0) {
        rc = 1;
      } else if (VFETCH(job->cursor) != 0) {
        missing = job->cursor->return_code == vdb::kNoData;
        druepush(kh, 0, kDrldErrNoThesaurus, plat::kKindError, {plat::arg_text(job->name)});
        rc = 1;
      }
    }
  } else {
    rc = druoprs(kh, kh->session_heap, kCreateSql, &job->cursor);
    if (rc == 0 && (drldbindint(job->cursor, ":thes_id", &job->thesid) != 0 ||
                    drldbindtext(job->cursor, ":thes_name", job->name) != 0 || VEXN(job->cursor, 1, 0) != 0))
      rc = 1;
  }
  if (rc == 0) {
    if (job->verbose) dracnprint(kh, nullptr, "Thesaurus ID retrieved.\n");
    return 0;
  }
  // The fetch's "no data" is the missing thesaurus, already said: no
  // failure of the database.
  if (!missing && job->cursor != nullptr && job->cursor->return_code != 0) druedb(kh, job->cursor->return_code);
  drueprint(kh);
  drueclear(kh);
  return 1;
}

// drldphrase: creates one phrase through the package on the job's cursor,
// which holds the parsed create-phrase statement.  A null `headid` creates
// a head phrase (the :id bind has no value).
int drldphrase(KernelHandle*, DrldJob* job, const char* phrase, std::int32_t* headid, const char* relation,
               std::int32_t* phraseid) {
  std::int32_t none = 0;
  std::int16_t idind = headid != nullptr ? 0 : -1;
  std::int16_t phind = 0;
  vci::CursorArea* c = job->cursor;
  if (drldbindint(c, ":phid", phraseid, &phind) != 0 || drldbindint(c, ":thesid", &job->thesid) != 0 ||
      drldbindtext(c, ":phr", phrase) != 0 || drldbindtext(c, ":rel", relation) != 0 ||
      drldbindint(c, ":id", headid != nullptr ? headid : &none, &idind) != 0 || VEXN(c, 1, 0) != 0)
    return 1;
  return 0;
}

// True for the codes of the relation keywords.
static bool drldisrel(int tok) {
  return (tok >= kDrldTokBT && tok <= kDrldTokSN) && tok != kDrldTokEOE && tok != kDrldTokTextstart &&
         tok != kDrldTokTextend;
}

// True when the scanner's current token ends its line: nothing but blanks
// follow it in the piece.
static bool drldlineends(KernelHandle* kh, DrzgtScanner* s) {
  const char* p = nullptr;
  drzgtpos(kh, s, &p);
  const char* end = s->text + s->text_length;
  while (p < end && *p == ' ') ++p;
  return p >= end;
}

// True when the line is the word "use" alone where an entry starts: no
// relation line (a USE line names its phrase) but the head phrase of an
// entry, so the relation lines after it are its own and not the entry's
// before it.
static bool drldheadword(KernelHandle* kh, DrzgtScanner* s, int tok) {
  return tok == kDrldTokUSE && drldlineends(kh, s);
}

// The bytes of the first characters of text[0..len) that fill at most
// kMaxPhrase bytes.  The cut falls between two characters of the session's
// set: a character of a multibyte set cut in two left the stored phrase,
// and the dump, with a byte sequence that is no text of the set.
static std::size_t drldphrasecut(const lang::Handle* h, const char* text, std::size_t len) {
  lang::Iter it;
  it.start(h, text, len);
  std::size_t keep = 0;
  while (!it.at_end() && it.offset() + it.len() <= kMaxPhrase) {
    it.next();
    keep = it.offset();
  }
  return keep;
}

// drldphrtext: the phrase runs from the current token's first character to
// the end of the line, less the blanks and tabs that end the line: a
// query names a phrase without them, so "cat " was a phrase no query
// reached, apart from the "cat" of other lines.  A NUL byte in it is a
// syntax error: the phrase travels as text and would be cut there.  The
// scanner is then closed and *token is the end of the piece.
int drldphrtext(KernelHandle* kh, DrldJob* job, DrzgtScanner* scanner, int* token, char* dest) {
  if (*token == kDrzgtTokEnd) return 1;
  const char* start = scanner->text + drzgtoffset(scanner);
  const char* stop = scanner->text + scanner->text_length;
  while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t')) --stop;
  std::size_t len = static_cast<std::size_t>(stop - start);
  if (len == 0 || std::memchr(start, '\0', len) != nullptr) return 1;
  if (len > kMaxPhrase) {
    druepush(kh, 0, kDrldErrPhraseCut, plat::kKindWarning, {plat::arg_i32p(&job->lines)});
    len = drldphrasecut(kh->lang, start, len);
  }
  std::memcpy(dest, start, len);
  dest[len] = '\0';
  drldtokclose(kh, &job->scanner);
  *token = kDrzgtTokEnd;
  return 0;
}

// Reads the next piece (the next line that is not empty) and takes its
// first token.  0; 2 at the end of the file; 1 on failure.
static int drldthesnext(KernelHandle* kh, DrldJob* job, int* tok) {
  drldtokclose(kh, &job->scanner);
  const int rc = drldfbuf(kh, job);
  if (rc != 0) return rc;
  // CRs at a line's end (before its newline, or ending a last line without
  // one) are the line's end, never part of a phrase: the dump would write
  // them back before its own newline, and the dump would then not load
  // back as it was.
  while (job->piecelen > 0 && job->piece[job->piecelen - 1] == '\r') job->piece[--job->piecelen] = '\0';
  // The byte-order mark an editor writes at the start of a UTF-8 file is
  // no text: it became the first bytes of the first head phrase, which no
  // query then reached.
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  if (job->lines == 1 && job->piecelen >= 3 && std::memcmp(job->piece, kBom, 3) == 0) {
    job->piecelen -= 3;
    std::memmove(job->piece, job->piece + 3, static_cast<std::size_t>(job->piecelen) + 1);
  }
  if (drldtokopen(kh, &job->scanner, job->piece, job->piecelen) != 0 || drldtoknext(kh, job->scanner, tok) != 0)
    return 1;
  return 0;
}

// The entry loop of drldthes.  0; 1 with the error pushed (*dbfail set when
// a package call failed).
static int drldthesloop(KernelHandle* kh, DrldJob* job, bool* dbfail) {
  char head[kMaxPhrase + 1] = {};     // head phrase of the current entry
  char related[kMaxPhrase + 1] = {};  // related phrase of the current relation line
  char rel[5] = {};                   // relation keyword of the current line
  char prev[kMaxPhrase + 1] = {};     // head phrase of the last completed relation
  std::int32_t headid = 0;            // id of the head phrase
  std::int32_t relid = 0;             // id of the related phrase

  int tok = 0;
  int rc = drldthesnext(kh, job, &tok);
  if (rc == 2) return 0;  // an empty file: an empty thesaurus
  if (rc != 0) return 1;
  // An entry must start with its head phrase: a relation keyword, USE as
  // well, cannot open the file; a line of the word alone is a head phrase.
  if (drldisrel(tok) && !drldheadword(kh, job->scanner, tok))
    return druepush(kh, 0, kDrldErrThesSyntax, plat::kKindError, {plat::arg_i32p(&job->lines)});

  enum { kEntry, kRelation, kRelated, kDone } state = kEntry;
  while (state != kDone) {
    // The end of a line moves on to the next one, except right after a
    // relation keyword, where it means the related phrase is missing.
    if (tok == kDrzgtTokEnd && state != kRelated) {
      rc = drldthesnext(kh, job, &tok);
      if (rc == 2) {
        // A head phrase without its relation line ends the file too early:
        // the load has failed, as a row load does when a row is cut off.
        if (state != kEntry) return druepush(kh, 0, kDrldErrEofInRow, plat::kKindError, {plat::arg_i32p(&job->lines)});
        state = kDone;
        continue;
      }
      if (rc != 0) return 1;
      continue;
    }
    switch (state) {
      case kEntry:
        if (drldisrel(tok) && !drldheadword(kh, job->scanner, tok)) {
          std::strcpy(head, prev);
          state = kRelation;  // the keyword is read again there
        } else {
          rc = drldphrtext(kh, job, job->scanner, &tok, head);
          if (rc == 1) return druepush(kh, 0, kDrldErrThesSyntax, plat::kKindError, {plat::arg_i32p(&job->lines)});
          if (rc != 0) return 1;
          if (drldphrase(kh, job, head, nullptr, "", &headid) != 0) {
            *dbfail = true;
            return 1;
          }
          state = kRelation;
        }
        break;
      case kRelation:
        if (!drldisrel(tok))
          return druepush(kh, 0, kDrldErrThesSyntax, plat::kKindError, {plat::arg_i32p(&job->lines)});
        {
          // A relation keyword is a keyword-table row of at most four letters.
          const std::size_t n = std::min(std::strlen(job->scanner->token), sizeof rel - 1);
          std::memcpy(rel, job->scanner->token, n);
          rel[n] = '\0';
        }
        if (drldtoknext(kh, job->scanner, &tok) != 0) return 1;
        state = kRelated;
        break;
      case kRelated:
        rc = drldphrtext(kh, job, job->scanner, &tok, related);
        if (rc == 1) return druepush(kh, 0, kDrldErrThesSyntax, plat::kKindError, {plat::arg_i32p(&job->lines)});
        if (rc != 0) return 1;
        if (drldphrase(kh, job, related, &headid, rel, &relid) != 0) {
          *dbfail = true;
          return 1;
        }
        std::strcpy(prev, head);
        head[0] = related[0] = rel[0] = '\0';
        state = kEntry;
        break;
      case kDone: break;
    }
  }
  return 0;
}

int drldthes(KernelHandle* kh, DrldJob* job) {
  druofree(kh, kh->session_heap, &job->cursor);
  bool dbfail = false;
  int rc = druoprs(kh, kh->session_heap, kPhraseSql, &job->cursor);
  if (rc == 0) rc = drldthesloop(kh, job, &dbfail);
  if (rc != 0) {
    if (dbfail && job->cursor != nullptr) druedb(kh, job->cursor->return_code);
    druepush(kh, 0, kDrldErrLoadEnded, plat::kKindError, {plat::arg_i32p(&job->lines)});
  }
  drldtokclose(kh, &job->scanner);
  drueprint(kh);
  drueclear(kh);
  return rc;
}

int drlddump(KernelHandle* kh, DrldJob* job, plat::File* dumpfile) {
  vci::CursorArea* c = job->cursor;
  if (VPARSE(c, kDumpSql, -1, 0, 2) != 0 || drldbindtext(c, ":thes_name", job->name) != 0 || VEXN(c, 1, 0) != 0)
    return druedb(kh, c->return_code);
  char line[512] = {};
  std::int16_t ind = 0;
  if (VPARSE(c, kNextSql, -1, 0, 2) != 0 || VBNDRV(c, ":line", -1, line, sizeof line, vci::kExtString, -1, &ind) != 0)
    return druedb(kh, c->return_code);
  for (;;) {
    if (VEXN(c, 1, 0) != 0) return druedb(kh, c->return_code);
    if (ind == -1) break;
    if (dracnprintraw(kh, dumpfile, 1, "%s\n", {plat::arg_text(line)}) != 0)
      return druepush(kh, 0, kDrldErrDumpWrite, plat::kKindError, {plat::arg_text(job->dump)});
    ++job->lines;
  }
  return 0;
}

int drlddumpopen(KernelHandle* kh, DrldJob* job, plat::File** file) {
  // A device or a pipe (/dev/stdout, a FIFO) is written as it is: only a
  // file can be replaced by a new one, and a rename over a device's name
  // would put a plain file in the device's place.
  struct stat st;
  if (::stat(job->dump, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    if (dracnfopen(kh, nullptr, 0, job->dump, kDracnWrite, 1, 2, 1080, 1, file) != 0) {
      drueclear(kh);
      return druepush(kh, 0, kDrgNoOpen, plat::kKindError, {plat::arg_text(job->dump)});
    }
    return 0;
  }
  // The new file sits beside the target, so that the rename never crosses
  // file systems: ".<name>.XXXXXX" in the same folder.
  char folder[kDrldNameSize] = ".";
  const char* base = job->dump;
  if (const char* slash = std::strrchr(job->dump, '/'); slash != nullptr) {
    const std::size_t n = slash == job->dump ? 1 : static_cast<std::size_t>(slash - job->dump);
    std::memcpy(folder, job->dump, n);
    folder[n] = '\0';
    base = slash + 1;
  }
  char prefix[kDrldNameSize + 2];
  std::snprintf(prefix, sizeof prefix, ".%s.", base);
  job->dumptemp = sdrgbtempnam(kh, folder, prefix);
  if (job->dumptemp == nullptr || dracnfopen(kh, nullptr, 0, job->dumptemp, kDracnWrite, 1, 2, 1080, 1, file) != 0) {
    if (job->dumptemp != nullptr) {
      sdrgbdelete(kh, job->dumptemp);
      job->dumptemp = nullptr;
      drueclear(kh);
    }
    return druepush(kh, 0, kDrgNoOpen, plat::kKindError, {plat::arg_text(job->dump)});
  }
  return 0;
}

int drlddumpend(KernelHandle* kh, DrldJob* job, plat::File* file, bool done) {
  const bool closed = dracnfclose(kh, file) == 0;
  int rc = 0;
  if (job->dumptemp == nullptr) {  // a device or a pipe, written as it is
    if (done && !closed) rc = druepush(kh, 0, kDrldErrDumpWrite, plat::kKindError, {plat::arg_text(job->dump)});
    return rc;
  }
  if (done && closed && sdrgbreplace(kh, job->dumptemp, job->dump) == 0) {
    sdrgbfree(kh, job->dumptemp);
  } else {
    sdrgbdelete(kh, job->dumptemp);
    if (done) rc = druepush(kh, 0, kDrldErrDumpWrite, plat::kKindError, {plat::arg_text(job->dump)});
  }
  job->dumptemp = nullptr;
  return rc;
}

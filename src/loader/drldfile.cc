// Input of the loader: the line reader, the piece cutter and the scanner
// calls over the loader's own keyword table.
//
// The load file and the thesaurus file are read line by line into the line
// buffer; the SQL scanner then reads one "piece" at a time from the piece
// buffer.  A piece of a load file ends after the last ',' or '>' that lies
// outside quotes, so a row header may run over several lines and a quoted
// value is never cut.  With -thes every line is a piece of its own, so the
// end of the piece is the end of the line: the thesaurus job sees where a
// line ends without any marker in the text, and a phrase may hold any word.
//
// The scanner raises on malformed text; the wrappers at the end hold an
// error frame each so that the jobs see an ordinary result 1.
#include <algorithm>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drzgt.h"
#include "kernel/drzgtkw.h"
#include "loader/drld.h"

// The loader keyword table: the four kind rows, the relation keywords and
// the two tags in ascending order, then "&" and the five symbols the load
// and thesaurus files use, then an empty row.
const DrzgtKeyword drldkeywords[kDrldKeywordRows] = {
    drzgtrow("", 0),     drzgtrow("", 1),      drzgtrow("", 2),          drzgtrow("", 3),
    drzgtrow("BT", 400), drzgtrow("BTG", 409), drzgtrow("BTP", 408),     drzgtrow("EOE", 401),
    drzgtrow("NT", 402), drzgtrow("NTG", 411), drzgtrow("NTP", 410),     drzgtrow("RT", 412),
    drzgtrow("SN", 414), drzgtrow("SYN", 403), drzgtrow("TEXTEND", 405), drzgtrow("TEXTSTART", 404),
    drzgtrow("TT", 413), drzgtrow("UF", 406),  drzgtrow("USE", 407),     drzgtrow("&", 216),
    drzgtrow(":", 218),  drzgtrow(",", 219),   drzgtrow("=", 221),       drzgtrow(">", 222),
    drzgtrow("<", 224),  drzgtrow("", 0),
};

const DrldPolicy drldloaderpolicy = {
    drldkeywords, kDrldKeywordRows, kDrldTokTextstart, kDrldTokTextend, false, false, 0};

// drldpiece: with -thes the whole held text, one line, is the piece (none
// when the line is empty).  Otherwise the piece ends after the last ',' or '>' found outside
// single-quoted strings and double-quoted names; a doubled quote inside a
// string stays inside it.
int drldpiece(DrldJob* job, const char* text, std::int32_t len, std::int32_t* piecelen) {
  if (job->thes) {
    if (len <= 0) return 1;
    *piecelen = len;
    return 0;
  }
  enum { kOut, kString, kName, kAfterQuote } state = kOut;
  std::int32_t last = -1;
  for (std::int32_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (state == kAfterQuote) {
      // A second quote right after a closing one stands for a quote inside
      // the string; anything else is read outside.
      if (c == '\'') {
        state = kString;
        continue;
      }
      state = kOut;
    }
    switch (state) {
      case kOut:
        if (c == '\'')
          state = kString;
        else if (c == '"')
          state = kName;
        else if (c == ',' || c == '>')
          last = i;
        break;
      case kString:
        if (c == '\'') state = kAfterQuote;
        break;
      case kName:
        if (c == '"') state = kOut;
        break;
      case kAfterQuote: break;
    }
  }
  if (last < 0) return 1;
  *piecelen = last + 1;
  return 0;
}

// drldgets: lines are cut from blocks of the file read raw, which costs
// one read call per 64 KB instead of one per character.
int drldgets(KernelHandle* kh, DrldJob* job, char* buf, std::size_t size, std::size_t* count) {
  std::size_t n = 0;
  *count = 0;
  while (n < size) {
    if (job->inpos >= job->inlen) {
      if (job->ineof) break;
      std::size_t got = 0;
      const int rc = dracnfread(kh, job->input, job->inbuf, kDrldBlockSize, &got);
      if (rc == 2) {
        job->ineof = true;
        break;
      }
      if (rc != 0) return 1;
      job->inpos = 0;
      job->inlen = static_cast<std::int32_t>(got);
      continue;
    }
    const char* from = job->inbuf + job->inpos;
    const std::size_t avail = static_cast<std::size_t>(job->inlen - job->inpos);
    const std::size_t want = std::min(avail, size - n);
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', want));
    const std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - from) + 1 : want;
    std::memcpy(buf + n, from, take);
    n += take;
    job->inpos += static_cast<std::int32_t>(take);
    if (nl != nullptr) {
      // CR LF reads as LF.
      if (n >= 2 && buf[n - 2] == '\r') {
        buf[n - 2] = '\n';
        --n;
      }
      break;
    }
    if (n == size && n > 1 && buf[n - 1] == '\r') {
      // A full read that ends in CR keeps the CR back: it may be the
      // first half of a CR LF that the next read turns into LF.
      --n;
      --job->inpos;
      break;
    }
  }
  if (n == 0 && job->ineof) return 2;
  *count = n;
  return 0;
}

// Moves the first `n` held bytes into the piece buffer and shifts the rest
// of the line buffer to its start.
static void drldtake(DrldJob* job, std::int32_t n) {
  std::memcpy(job->piece, job->line, static_cast<std::size_t>(n));
  job->piece[n] = '\0';
  job->piecelen = n;
  std::memmove(job->line, job->line + n, static_cast<std::size_t>(job->held - n));
  job->held -= n;
  job->line[job->held] = '\0';
}

// True when text[0..len) holds something other than white space.
static bool drldblank(const char* text, std::int32_t len) {
  for (std::int32_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v' && c != '\0') return false;
  }
  return true;
}

// The bytes at the start of a whole line of text between rows that go
// unread: those before the line's first '<' (all of them when it has
// none).  A header begins with "<", so they belong to no row; read, a
// quote there ("John's files") opened a string that took the rows after
// it, lost without a word when a later quote closed it, and a character
// the scanner refuses ended the load.  Left to the scanner as before: a
// '>' there (a misplaced tag, 11513), a comment opening or closing there,
// and "--" before a '<' (a row commented out); a line comment with no '<'
// after it goes, as the scanner would pass over it on a line of its own.
static std::int32_t drldjunk(const char* text, std::int32_t len) {
  const char* lt = static_cast<const char*>(std::memchr(text, '<', static_cast<std::size_t>(len)));
  const std::int32_t n = lt != nullptr ? static_cast<std::int32_t>(lt - text) : len;
  for (std::int32_t i = 0; i < n; ++i) {
    const char next = i + 1 < len ? text[i + 1] : '\0';
    if (text[i] == '>' || (text[i] == '/' && next == '*') || (text[i] == '*' && next == '/')) return 0;
    if (text[i] == '-' && next == '-') return lt != nullptr ? 0 : len;
  }
  return n;
}

// drldfbuf: hands out the next complete piece, reading lines as needed.
//
// A line's newline is dropped (with a CR before it); a last line without a
// newline keeps every byte.  A line longer than the usable size is an error
// at that line, also one whose commas would let it pass piece by piece.  Held text that never forms a complete piece
// before the end of the file is still handed out as a last piece, so an
// unterminated row header is reported rather than lost.  A line buffer that
// fills up without a complete piece is an error at that line: the reader
// never waits for room that cannot come.
int drldfbuf(KernelHandle* kh, DrldJob* job) {
  for (;;) {
    std::int32_t plen = 0;
    if (job->held > 0 && drldpiece(job, job->line, job->held, &plen) == 0) {
      drldtake(job, plen);
      return 0;
    }
    const std::int32_t room = job->usable - job->held;
    if (room <= 0) {
      druepush(kh, 0, kDrldErrLineTooLong, plat::kKindError, {plat::arg_i32p(&job->lines), plat::arg_int(job->usable)});
      return 1;
    }
    std::size_t n = 0;
    const int rc = drldgets(kh, job, job->line + job->held, static_cast<std::size_t>(room), &n);
    if (rc == 2) {
      job->linestart = true;
      if (job->held > 0 && !drldblank(job->line, job->held)) {
        drldtake(job, job->held);
        return 0;
      }
      job->held = 0;
      return 2;
    }
    if (rc != 0) {
      druepush(kh, 0, kDrldErrRead, plat::kKindError, {plat::arg_i32p(&job->lines), plat::arg_text("drldfbuf")});
      return 1;
    }
    char* got = job->line + job->held;
    std::int32_t len = static_cast<std::int32_t>(n);
    const bool newline = len > 0 && got[len - 1] == '\n';
    const bool ended = newline || job->ineof;  // without a newline: the last line
    const bool whole = job->linestart && ended;
    if (job->linestart) {  // lines are counted when they begin
      ++job->lines;
      job->linelen = 0;
    }
    job->linestart = ended;
    if (newline) {
      --len;
      if (len > 0 && got[len - 1] == '\r') --len;
    }
    // One rule for every line, whatever it holds: a line of pairs whose
    // commas end pieces inside it was taken at any length.
    job->linelen += len;
    if (job->linelen > job->usable || (job->thes && !ended)) {
      druepush(kh, 0, kDrldErrLineTooLong, plat::kKindError, {plat::arg_i32p(&job->lines), plat::arg_int(job->usable)});
      return 1;
    }
    if (job->between && job->held == 0 && whole) {
      const std::int32_t junk = drldjunk(got, len);
      job->skipped = job->skipped || !drldblank(got, junk);
      std::memmove(got, got + junk, static_cast<std::size_t>(len - junk));
      len -= junk;
    }
    job->held += len;
    job->line[job->held] = '\0';
  }
}

// An open scanner is pointed at the new text: one scanner serves a whole
// run instead of one made and freed for every piece.
int drldtokopen(KernelHandle* kh, const DrldPolicy* policy, DrzgtScanner** scanner, const char* text,
                std::int32_t len) {
  if (*scanner != nullptr) {
    drzgtrestart(*scanner, text, len);
    return 0;
  }
  return drueframe(kh, [&] {
    *scanner = drzgtopen(kh, policy->keywords, policy->rows, text, len);
    return 0;
  });
}

int drldtokopen(KernelHandle* kh, DrzgtScanner** scanner, const char* text, std::int32_t len) {
  return drldtokopen(kh, &drldloaderpolicy, scanner, text, len);
}

int drldtoknext(KernelHandle* kh, DrzgtScanner* scanner, int* token) {
  return drueframe(kh, [&] {
    *token = drzgtnext(kh, scanner);
    return 0;
  });
}

// A token that is no name raises the database's "invalid identifier", so
// the stack reads sensibly before the loader's own 11501.
int drldtokname(KernelHandle* kh, DrzgtScanner* scanner, DrzgtNode** node, int* token) {
  return drueframe(kh, [&] {
    *node = drzgtname(kh, scanner, kDrgRaiseDb + kDrzgtDbNoColumn);
    *token = scanner->code;
    return 0;
  });
}

void drldtokclose(KernelHandle* kh, DrzgtScanner** scanner) {
  if (*scanner != nullptr) drzgtclose(kh, scanner);
}
